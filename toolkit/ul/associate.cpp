#include "toolkit/ul/associate.h"

#include "toolkit/ul/pdu.h"
#include "toolkit/ul/results.h"
#include "toolkit/ul/syntaxes.h"

#include <algorithm>

namespace {

// What a requestor proposes when the caller asks for the defaults: verification and the image
// storage classes a radiography station meets.
const char* const kDefaultAbstracts[] = {
    "1.2.840.10008.1.1",             // Verification
    "1.2.840.10008.5.1.4.1.1.1",     // Computed Radiography Image Storage
    "1.2.840.10008.5.1.4.1.1.1.1",   // Digital X-Ray Image Storage, For Presentation
    "1.2.840.10008.5.1.4.1.1.1.1.1", // Digital X-Ray Image Storage, For Processing
    "1.2.840.10008.5.1.4.1.1.7",     // Secondary Capture Image Storage
    "1.2.840.10008.5.1.4.1.1.2",     // CT Image Storage
    "1.2.840.10008.5.1.4.1.1.4",     // MR Image Storage
    "1.2.840.10008.5.1.4.1.1.6.1",   // Ultrasound Image Storage
};

} // namespace

LDicomAssociate::LDicomAssociate(bool bRequest) : m_bRequest(bRequest) {}

void LDicomAssociate::Reset(bool bRequest)
{
    *this = LDicomAssociate(bRequest);
}

void LDicomAssociate::Default()
{
    const std::string strCalled = m_strCalled;
    const std::string strCalling = m_strCalling;
    Reset(true);
    m_strCalled = strCalled;
    m_strCalling = strCalling;
    SetMaxLength(16384);
    m_strImplementClass = LDICOM_IMPLEMENTATION_CLASS_UID;
    m_strImplementVersion = LDICOM_IMPLEMENTATION_VERSION;
    uint8_t nID = 1;
    for (const char* pszAbstract : kDefaultAbstracts) {
        AddPresentation(nID, 0, pszAbstract);
        AddTransfer(nID, ul::kImplicitLittle);
        AddTransfer(nID, ul::kExplicitLittle);
        nID += 2;
    }
}

const LDicomAssociate::Context* LDicomAssociate::Find(uint8_t nID) const
{
    for (const Context& c : m_contexts)
        if (c.nID == nID)
            return &c;
    return nullptr;
}

LDicomAssociate::Context* LDicomAssociate::Find(uint8_t nID)
{
    return const_cast<Context*>(static_cast<const LDicomAssociate*>(this)->Find(nID));
}

uint8_t LDicomAssociate::GetPresentation(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetPresentationCount())
        return 0;
    return m_contexts[static_cast<size_t>(nIndex)].nID;
}

int LDicomAssociate::AddPresentation(uint8_t nID, uint8_t nResult, const std::string& strAbstract)
{
    if (nID == 0)
        return NET_ERROR_PARAMETER;
    if (Context* c = Find(nID)) {
        c->nResult = nResult;
        c->strAbstract = strAbstract;
        return NET_SUCCESS;
    }
    Context c;
    c.nID = nID;
    c.nResult = nResult;
    c.strAbstract = strAbstract;
    m_contexts.push_back(std::move(c));
    return NET_SUCCESS;
}

int LDicomAssociate::DelPresentation(uint8_t nID)
{
    auto it = std::find_if(m_contexts.begin(), m_contexts.end(), [nID](const Context& c) { return c.nID == nID; });
    if (it == m_contexts.end())
        return NET_ERROR_PARAMETER;
    m_contexts.erase(it);
    return NET_SUCCESS;
}

uint8_t LDicomAssociate::FindAbstract(const std::string& strAbstract) const
{
    uint8_t nFirst = 0;
    for (const Context& c : m_contexts) {
        if (c.strAbstract != strAbstract)
            continue;
        if (m_bRequest || c.nResult == PDU_ACCEPT_RESULT_SUCCESS)
            return c.nID;
        if (nFirst == 0)
            nFirst = c.nID;
    }
    return nFirst;
}

std::string LDicomAssociate::GetAbstract(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? c->strAbstract : std::string();
}

int LDicomAssociate::SetAbstract(uint8_t nID, const std::string& strAbstract)
{
    Context* c = Find(nID);
    if (!c)
        return NET_ERROR_PARAMETER;
    c->strAbstract = strAbstract;
    return NET_SUCCESS;
}

uint8_t LDicomAssociate::GetResult(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? c->nResult : 0xFF;
}

int LDicomAssociate::SetResult(uint8_t nID, uint8_t nResult)
{
    Context* c = Find(nID);
    if (!c)
        return NET_ERROR_PARAMETER;
    c->nResult = nResult;
    return NET_SUCCESS;
}

int LDicomAssociate::GetTransferCount(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? static_cast<int>(c->transfers.size()) : 0;
}

std::string LDicomAssociate::GetTransfer(uint8_t nID, int nIndex) const
{
    const Context* c = Find(nID);
    if (!c || nIndex < 0 || nIndex >= static_cast<int>(c->transfers.size()))
        return std::string();
    return c->transfers[static_cast<size_t>(nIndex)];
}

int LDicomAssociate::AddTransfer(uint8_t nID, const std::string& strTransfer)
{
    Context* c = Find(nID);
    if (!c)
        return NET_ERROR_PARAMETER;
    c->transfers.push_back(strTransfer);
    return NET_SUCCESS;
}

int LDicomAssociate::DelTransfer(uint8_t nID, int nIndex)
{
    Context* c = Find(nID);
    if (!c || nIndex < 0 || nIndex >= static_cast<int>(c->transfers.size()))
        return NET_ERROR_PARAMETER;
    c->transfers.erase(c->transfers.begin() + nIndex);
    return NET_SUCCESS;
}

bool LDicomAssociate::IsRoleSelect(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c && c->bRoleSelect;
}

uint8_t LDicomAssociate::GetUserRole(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? c->nUserRole : 0;
}

uint8_t LDicomAssociate::GetProviderRole(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? c->nProviderRole : 0;
}

int LDicomAssociate::SetRoleSelect(uint8_t nID, bool bRoleSelect, uint8_t nUserRole, uint8_t nProviderRole)
{
    Context* c = Find(nID);
    if (!c)
        return NET_ERROR_PARAMETER;
    c->bRoleSelect = bRoleSelect;
    c->nUserRole = nUserRole;
    c->nProviderRole = nProviderRole;
    return NET_SUCCESS;
}

uint32_t LDicomAssociate::GetExtendedLength(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? static_cast<uint32_t>(c->extended.size()) : 0;
}

std::vector<uint8_t> LDicomAssociate::GetExtended(uint8_t nID) const
{
    const Context* c = Find(nID);
    return c ? c->extended : std::vector<uint8_t>();
}

int LDicomAssociate::SetExtended(uint8_t nID, const std::vector<uint8_t>& info)
{
    Context* c = Find(nID);
    if (!c)
        return NET_ERROR_PARAMETER;
    c->extended = info;
    return NET_SUCCESS;
}

void LDicomAssociate::SetAsyncOperations(bool bPresent, uint16_t nInvoked, uint16_t nPerformed)
{
    m_bAsync = bPresent;
    m_nInvoked = bPresent ? nInvoked : 0;
    m_nPerformed = bPresent ? nPerformed : 0;
}

uint8_t LDicomAssociate::GetUserInfoType(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetUserInfoCount())
        return 0;
    return m_userInfo[static_cast<size_t>(nIndex)].nType;
}

uint32_t LDicomAssociate::GetUserInfoLength(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetUserInfoCount())
        return 0;
    return static_cast<uint32_t>(m_userInfo[static_cast<size_t>(nIndex)].data.size());
}

std::vector<uint8_t> LDicomAssociate::GetUserInfo(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetUserInfoCount())
        return {};
    return m_userInfo[static_cast<size_t>(nIndex)].data;
}

void LDicomAssociate::AddUserInfo(uint8_t nType, const std::vector<uint8_t>& data)
{
    m_userInfo.push_back(UserInfoItem{nType, data});
}
