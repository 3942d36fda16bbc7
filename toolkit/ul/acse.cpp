#include "toolkit/ul/acse.h"

#include "toolkit/ul/results.h"
#include "toolkit/ul/syntaxes.h"

namespace ul {

namespace {

constexpr uint32_t kDefaultMaxLength = 16384;

bool IsProposed(const LDicomAssociate& request, uint8_t nID, const std::string& strTransfer)
{
    for (int i = 0; i < request.GetTransferCount(nID); ++i)
        if (request.GetTransfer(nID, i) == strTransfer)
            return true;
    return false;
}

} // namespace

int MakeRequest(const LDicomAssociate& caller, LDicomAssociate& a)
{
    const int nCount = caller.GetPresentationCount();
    if (nCount == 0 || nCount > 128)
        return NET_ERROR_PARAMETER;
    for (const LDicomAssociate::Context& c : caller.Contexts())
        if ((c.nID & 1) == 0 || c.strAbstract.empty() || c.transfers.empty())
            return NET_ERROR_PARAMETER;
    // Every field copied into a fresh request.
    a.Reset(true);
    a.SetVersion(caller.GetVersion());
    a.SetCalled(caller.GetCalled());
    a.SetCalling(caller.GetCalling());
    a.SetApplication(caller.GetApplication());
    for (const LDicomAssociate::Context& c : caller.Contexts()) {
        a.AddPresentation(c.nID, c.nResult, c.strAbstract);
        for (const std::string& t : c.transfers)
            a.AddTransfer(c.nID, t);
        a.SetRoleSelect(c.nID, c.bRoleSelect, c.nUserRole, c.nProviderRole);
        a.SetExtended(c.nID, c.extended);
    }
    a.SetMaxLength(true, caller.IsMaxLength() ? caller.GetMaxLength() : kDefaultMaxLength);
    a.SetImplementClass(caller.GetImplementClass());
    a.SetImplementVersion(caller.GetImplementVersion());
    a.SetAsyncOperations(caller.IsAsyncOperations(), caller.GetInvokedOperations(), caller.GetPerformedOperations());
    for (const LDicomAssociate::UserInfoItem& item : caller.UserInfoItems())
        a.AddUserInfo(item.nType, item.data);
    return NET_SUCCESS;
}

LDicomAssociate MakeAccept(const LDicomAssociate& rq, const LDicomAssociate& choices)
{
    LDicomAssociate ac(false);
    ac.SetVersion(1);
    ac.SetCalled(choices.GetCalled());
    ac.SetCalling(choices.GetCalling());
    ac.SetApplication(choices.GetApplication().empty() ? rq.GetApplication() : choices.GetApplication());
    for (const LDicomAssociate::Context& c : rq.Contexts()) {
        uint8_t nResult = PDU_ACCEPT_RESULT_PROVIDER_REJECT;
        std::string strTransfer;
        if (choices.IsPresentation(c.nID)) {
            nResult = choices.GetResult(c.nID);
            strTransfer = choices.GetTransfer(c.nID, 0);
        }
        if (nResult == PDU_ACCEPT_RESULT_SUCCESS && !IsProposed(rq, c.nID, strTransfer))
            nResult = PDU_ACCEPT_RESULT_TRANSFER_SYNTAX;
        if (nResult != PDU_ACCEPT_RESULT_SUCCESS)
            strTransfer = c.transfers.empty() ? std::string(kImplicitLittle) : c.transfers.front();
        ac.AddPresentation(c.nID, nResult, c.strAbstract);
        ac.AddTransfer(c.nID, strTransfer);
        if (choices.IsRoleSelect(c.nID))
            ac.SetRoleSelect(c.nID, true, choices.GetUserRole(c.nID), choices.GetProviderRole(c.nID));
        if (choices.GetExtendedLength(c.nID) != 0)
            ac.SetExtended(c.nID, choices.GetExtended(c.nID));
    }
    ac.SetMaxLength(true, choices.IsMaxLength() ? choices.GetMaxLength() : kDefaultMaxLength);
    ac.SetImplementClass(choices.IsImplementClass() ? choices.GetImplementClass()
                                                    : std::string(LDICOM_IMPLEMENTATION_CLASS_UID));
    ac.SetImplementVersion(choices.GetImplementVersion());
    ac.SetAsyncOperations(choices.IsAsyncOperations(), choices.GetInvokedOperations(),
                          choices.GetPerformedOperations());
    for (const LDicomAssociate::UserInfoItem& item : choices.UserInfoItems())
        ac.AddUserInfo(item.nType, item.data);
    return ac;
}

uint8_t CompleteAccept(const LDicomAssociate& rq, AssociatePdu& pdu)
{
    LDicomAssociate& ac = pdu.associate;
    for (int i = 0; i < ac.GetPresentationCount(); ++i) {
        const uint8_t nID = ac.GetPresentation(i);
        if (!rq.IsPresentation(nID))
            return kAbortReasonInvalidParameter;
        ac.SetAbstract(nID, rq.GetAbstract(nID));
        if (ac.GetResult(nID) == PDU_ACCEPT_RESULT_SUCCESS && !IsProposed(rq, nID, ac.GetTransfer(nID, 0)))
            return kAbortReasonInvalidParameter;
    }
    for (const LDicomAssociate::Context& c : rq.Contexts())
        if (!ac.IsPresentation(c.nID))
            ac.AddPresentation(c.nID, PDU_ACCEPT_RESULT_PROVIDER_REJECT, c.strAbstract);
    ApplyClassItems(pdu);
    return 0;
}

} // namespace ul
