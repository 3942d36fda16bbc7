#pragma once

#include "toolkit/ul/dimse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Takes the data sets of C-STORE requests fragment by fragment, in place of the toolkit
// assembling and parsing them (LDicomNet::SetDataSink). Called while the connection processes a
// P-DATA-TF, after OnReceive for that PDU; a sink must not Close or delete the connection from
// these calls (PauseReading is fine).
class DicomDataSink {
public:
    virtual ~DicomDataSink() = default;
    // A C-STORE request's command set is whole and announces a data set. True takes it: the
    // toolkit keeps none of its bytes, and OnReceiveCStoreRequest follows the last fragment with
    // a null data set, for the receiver to answer. False leaves it to the toolkit.
    virtual bool BeginDataSet(uint8_t nContextID, const ul::Command& command,
                              const std::string& strTransferSyntax) = 0;
    // The data set's next fragment, in arrival order; the bytes are valid during the call only.
    virtual void DataFragment(const uint8_t* pData, size_t nLength, bool bLast) = 0;
    // Past the memory budget, where the toolkit would keep the peer waiting inside a C-STORE data
    // set it assembles: true takes the bytes so far (shared, they neither move nor change) and the
    // fragments that follow, as a data set BeginDataSet took, and the peer is read on. False: it
    // waits until the budget lets it go on.
    virtual bool TakeDataSetSoFar(uint8_t nContextID, const ul::Command& command, const std::string& strTransferSyntax,
                                  std::shared_ptr<const std::vector<uint8_t>> pSoFar)
    {
        (void)nContextID, (void)command, (void)strTransferSyntax, (void)pSoFar;
        return false;
    }
    // The connection ended (abort, loss, protocol error, Close) before the taken data set's last
    // fragment. Not called from the connection's destructor.
    virtual void AbandonDataSet() = 0;
};
