// Raising the notification of an assembled DIMSE message: a C-STORE request's data set handed up
// as it arrived, any other read by dcmdata in the transfer syntax of its presentation context.

#include "toolkit/ldicomds.h"
#include "toolkit/ldicomnet.h"
#include "toolkit/ldicomnet_private.h"
#include "toolkit/ul/dimse.h"

#include <memory>

using namespace ul;

void LDicomNet::OnReceiveCStoreData(DicomStoreRequest& r)
{
    LDicomDS ds;
    // The data set keeps the received bytes rather than a copy of its long values.
    const bool bRead = ds.ReadDataSet(std::move(r.pData), r.strTransferSyntax) == 0;
    if (!bRead) {
        // Nothing could be stored: the sender must not believe otherwise.
        SendCStoreResponse(r.nPresentationID, r.nMessageID, r.strClassUID, r.strInstanceUID, STATUS_CANNOT_UNDERSTAND);
        return;
    }
    OnReceiveCStoreRequest(r.nPresentationID, r.nMessageID, r.strClassUID, r.strInstanceUID, r.nPriority,
                           r.strMoveAE, r.nMoveMessageID, &ds);
}

void DicomNetPrivate::DataArriving(const ul::DataArrival& a)
{
    DicomPixelArrival arrival;
    arrival.nPresentationID = a.nContextID;
    arrival.nMessageID = a.command.nMessageID;
    arrival.strInstanceUID = a.command.strInstanceUID;
    arrival.strTransferSyntax = a.strTransferSyntax;
    arrival.pData = a.pData;
    arrival.pBytes = a.pBytes;
    arrival.nElement = a.pixels.nElement;
    arrival.nValue = a.pixels.nValue;
    arrival.nLength = a.pixels.nLength;
    arrival.vr[0] = a.pixels.vr[0];
    arrival.vr[1] = a.pixels.vr[1];
    arrival.nArrived = a.nArrived;
    q->OnReceiveCStorePixels(arrival);
}

void DeliverMessage(DicomNetPrivate* d, ul::Message& m)
{
    const Command& c = m.command;
    const uint8_t pc = m.nContextID;
    d->q->OnReceiveData(pc, m.commandBytes.data(), static_cast<uint32_t>(m.commandBytes.size()),
                        c.bDataSet && !m.bDataTaken ? m.data->data() : nullptr, static_cast<uint32_t>(m.data->size()));
    LDicomNet* pNet = d->q;
    if (!pNet)
        return; // the handler deleted its object

    if (c.nCommandField == C_STORE_RQ && c.bDataSet && !m.bDataTaken) {
        DicomStoreRequest request;
        request.nPresentationID = pc;
        request.nMessageID = c.nMessageID;
        request.strClassUID = c.strClassUID;
        request.strInstanceUID = c.strInstanceUID;
        request.nPriority = c.nPriority;
        request.strMoveAE = c.strMoveOriginatorAE;
        request.nMoveMessageID = c.nMoveOriginatorID;
        request.strTransferSyntax = m.strTransferSyntax;
        request.pData = std::move(m.data);
        pNet->OnReceiveCStoreData(request);
        return;
    }

    std::unique_ptr<LDicomDS> pDS;
    if (c.bDataSet && !m.bDataTaken) {
        pDS = std::make_unique<LDicomDS>();
        if (pDS->ReadDataSet(std::move(m.data), m.strTransferSyntax) != 0)
            pDS.reset();
    }
    LDicomDS* ds = pDS.get();

    switch (c.nCommandField) {
    case C_STORE_RQ:
        if (!m.bDataTaken) {
            // A C-STORE without a data set: nothing could be stored.
            pNet->SendCStoreResponse(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, STATUS_CANNOT_UNDERSTAND);
            return;
        }
        pNet->OnReceiveCStoreRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, c.nPriority,
                                     c.strMoveOriginatorAE, c.nMoveOriginatorID, ds);
        break;
    case C_STORE_RSP:
        pNet->OnReceiveCStoreResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus);
        break;
    case C_ECHO_RQ:
        pNet->OnReceiveCEchoRequest(pc, c.nMessageID, c.strClassUID);
        break;
    case C_ECHO_RSP:
        pNet->OnReceiveCEchoResponse(pc, c.nRespondedTo, c.strClassUID, c.nStatus);
        break;
    case C_FIND_RQ:
        pNet->OnReceiveCFindRequest(pc, c.nMessageID, c.strClassUID, c.nPriority, ds);
        break;
    case C_FIND_RSP:
        pNet->OnReceiveCFindResponse(pc, c.nRespondedTo, c.strClassUID, c.nStatus, ds);
        break;
    case C_GET_RQ:
        pNet->OnReceiveCGetRequest(pc, c.nMessageID, c.strClassUID, c.nPriority, ds);
        break;
    case C_GET_RSP:
        pNet->OnReceiveCGetResponse(pc, c.nRespondedTo, c.strClassUID, c.nStatus, c.nRemaining, c.nCompleted,
                                    c.nFailed, c.nWarning, ds);
        break;
    case C_MOVE_RQ:
        pNet->OnReceiveCMoveRequest(pc, c.nMessageID, c.strClassUID, c.nPriority, c.strMoveDestination, ds);
        break;
    case C_MOVE_RSP:
        pNet->OnReceiveCMoveResponse(pc, c.nRespondedTo, c.strClassUID, c.nStatus, c.nRemaining, c.nCompleted,
                                     c.nFailed, c.nWarning, ds);
        break;
    case C_CANCEL_RQ:
        pNet->OnReceiveCCancelRequest(pc, c.nRespondedTo);
        break;
    case N_EVENT_REPORT_RQ:
        pNet->OnReceiveNReportRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, c.nEventTypeID, ds);
        break;
    case N_EVENT_REPORT_RSP:
        pNet->OnReceiveNReportResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus,
                                       c.nEventTypeID, ds);
        break;
    case N_GET_RQ:
        pNet->OnReceiveNGetRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, c.attributes);
        break;
    case N_GET_RSP:
        pNet->OnReceiveNGetResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus, ds);
        break;
    case N_SET_RQ:
        pNet->OnReceiveNSetRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, ds);
        break;
    case N_SET_RSP:
        pNet->OnReceiveNSetResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus, ds);
        break;
    case N_ACTION_RQ:
        pNet->OnReceiveNActionRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, c.nActionTypeID, ds);
        break;
    case N_ACTION_RSP:
        pNet->OnReceiveNActionResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus,
                                       c.nActionTypeID, ds);
        break;
    case N_CREATE_RQ:
        pNet->OnReceiveNCreateRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID, ds);
        break;
    case N_CREATE_RSP:
        pNet->OnReceiveNCreateResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus, ds);
        break;
    case N_DELETE_RQ:
        pNet->OnReceiveNDeleteRequest(pc, c.nMessageID, c.strClassUID, c.strInstanceUID);
        break;
    case N_DELETE_RSP:
        pNet->OnReceiveNDeleteResponse(pc, c.nRespondedTo, c.strClassUID, c.strInstanceUID, c.nStatus);
        break;
    default:
        if ((c.nCommandField & 0x8000) == 0)
            pNet->OnReceiveUnknownRequest(pc, c.nMessageID, c.nCommandField);
        break; // an unknown response: only OnReceiveData saw it
    }
}
