#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Root of every UID this toolkit makes up itself, and the implementation identity that an
// association announces unless the caller sets its own.
// The root is a UUID-derived OID (ISO/IEC 9834-8), ours without registration.
constexpr const char* LDICOM_UID_ROOT = "2.25.69338720880293097748440480337999545852";
constexpr const char* LDICOM_IMPLEMENTATION_CLASS_UID = "2.25.69338720880293097748440480337999545852.1";
// An SH value: at most 16 characters, or peers that hold the limit refuse the association.
constexpr const char* LDICOM_IMPLEMENTATION_VERSION = "PLAVEX_1.1";
constexpr const char* LDICOM_APPLICATION_CONTEXT = "1.2.840.10008.3.1.1.1";

// Presentation context results of an associate accept (PS3.8 9.3.3.2).
enum : uint8_t {
    PDU_ACCEPT_RESULT_SUCCESS = 0,
    PDU_ACCEPT_RESULT_USER_REJECT = 1,
    PDU_ACCEPT_RESULT_PROVIDER_REJECT = 2,
    PDU_ACCEPT_RESULT_ABSTRACT_SYNTAX = 3,
    PDU_ACCEPT_RESULT_TRANSFER_SYNTAX = 4,
};

// The contents of one A-ASSOCIATE-RQ or A-ASSOCIATE-AC: AE titles, application context, the
// presentation contexts with their syntaxes, role selection and extended negotiation, and the
// user information. Presentation contexts are addressed by their id (odd, 1..255); role
// selection and extended negotiation are kept per context and go on the wire per SOP class.
class LDicomAssociate {
public:
    struct UserInfoItem {
        uint8_t nType = 0;
        std::vector<uint8_t> data;
    };

    explicit LDicomAssociate(bool bRequest = true);

    // Empties everything and makes this a request or an accept again.
    void Reset(bool bRequest);
    // A request with protocol version 1, the standard application context, maximum length 16384,
    // this toolkit's implementation UID and version name, and the default contexts (odd ids from
    // 1: verification and the common image storage classes, each with implicit and explicit VR
    // little endian). AE titles are kept.
    void Default();

    bool IsRequest() const { return m_bRequest; }

    uint16_t GetVersion() const { return m_nVersion; }
    void SetVersion(uint16_t nVersion) { m_nVersion = nVersion; }
    const std::string& GetCalled() const { return m_strCalled; }
    void SetCalled(const std::string& strCalled) { m_strCalled = strCalled; }
    const std::string& GetCalling() const { return m_strCalling; }
    void SetCalling(const std::string& strCalling) { m_strCalling = strCalling; }
    const std::string& GetApplication() const { return m_strApplication; }
    void SetApplication(const std::string& strUID) { m_strApplication = strUID; }

    // Presentation contexts, in the order added.
    int GetPresentationCount() const { return static_cast<int>(m_contexts.size()); }
    uint8_t GetPresentation(int nIndex) const;                 // the id at that index, 0 if none
    bool IsPresentation(uint8_t nID) const { return Find(nID) != nullptr; }
    // Adds a context, or replaces the result and abstract syntax of an existing one.
    int AddPresentation(uint8_t nID, uint8_t nResult, const std::string& strAbstract);
    int DelPresentation(uint8_t nID);
    // The id of a context carrying the abstract syntax (an accepted one preferred), 0 if none.
    uint8_t FindAbstract(const std::string& strAbstract) const;
    std::string GetAbstract(uint8_t nID) const;
    int SetAbstract(uint8_t nID, const std::string& strAbstract);
    uint8_t GetResult(uint8_t nID) const;                      // 0xFF for an unknown id
    int SetResult(uint8_t nID, uint8_t nResult);
    int GetTransferCount(uint8_t nID) const;
    std::string GetTransfer(uint8_t nID, int nIndex) const;
    int AddTransfer(uint8_t nID, const std::string& strTransfer);
    int DelTransfer(uint8_t nID, int nIndex);

    // SCP/SCU role selection for the context's abstract syntax.
    bool IsRoleSelect(uint8_t nID) const;
    uint8_t GetUserRole(uint8_t nID) const;
    uint8_t GetProviderRole(uint8_t nID) const;
    int SetRoleSelect(uint8_t nID, bool bRoleSelect, uint8_t nUserRole, uint8_t nProviderRole);

    // SOP class extended negotiation for the context's abstract syntax.
    uint32_t GetExtendedLength(uint8_t nID) const;
    std::vector<uint8_t> GetExtended(uint8_t nID) const;
    int SetExtended(uint8_t nID, const std::vector<uint8_t>& info);

    // User information: maximum length, implementation class UID and version name,
    // asynchronous operations window, and any further items (user identity, unknown types).
    bool IsMaxLength() const { return m_bMaxLength; }
    uint32_t GetMaxLength() const { return m_nMaxLength; }
    void SetMaxLength(uint32_t nLength) { m_bMaxLength = true; m_nMaxLength = nLength; }
    void SetMaxLength(bool bPresent, uint32_t nLength) { m_bMaxLength = bPresent; m_nMaxLength = nLength; }
    bool IsImplementClass() const { return !m_strImplementClass.empty(); }
    const std::string& GetImplementClass() const { return m_strImplementClass; }
    void SetImplementClass(const std::string& strUID) { m_strImplementClass = strUID; }
    bool IsImplementVersion() const { return !m_strImplementVersion.empty(); }
    const std::string& GetImplementVersion() const { return m_strImplementVersion; }
    void SetImplementVersion(const std::string& strName) { m_strImplementVersion = strName; }
    bool IsAsyncOperations() const { return m_bAsync; }
    uint16_t GetInvokedOperations() const { return m_nInvoked; }
    uint16_t GetPerformedOperations() const { return m_nPerformed; }
    // bPresent false removes the item; with it, 1/1 means one operation at a time each way.
    void SetAsyncOperations(bool bPresent, uint16_t nInvoked = 1, uint16_t nPerformed = 1);

    int GetUserInfoCount() const { return static_cast<int>(m_userInfo.size()); }
    uint8_t GetUserInfoType(int nIndex) const;
    uint32_t GetUserInfoLength(int nIndex) const;
    std::vector<uint8_t> GetUserInfo(int nIndex) const;
    void AddUserInfo(uint8_t nType, const std::vector<uint8_t>& data);
    void ClearUserInfo() { m_userInfo.clear(); }

    struct Context {
        uint8_t nID = 0;
        uint8_t nResult = 0;
        std::string strAbstract;
        std::vector<std::string> transfers;
        bool bRoleSelect = false;
        uint8_t nUserRole = 0;
        uint8_t nProviderRole = 0;
        std::vector<uint8_t> extended;
    };
    const std::vector<Context>& Contexts() const { return m_contexts; }
    const std::vector<UserInfoItem>& UserInfoItems() const { return m_userInfo; }

private:
    const Context* Find(uint8_t nID) const;
    Context* Find(uint8_t nID);

    bool m_bRequest = true;
    uint16_t m_nVersion = 1;
    std::string m_strCalled;
    std::string m_strCalling;
    std::string m_strApplication = LDICOM_APPLICATION_CONTEXT;
    std::vector<Context> m_contexts;
    bool m_bMaxLength = false;
    uint32_t m_nMaxLength = 0;
    std::string m_strImplementClass;
    std::string m_strImplementVersion;
    bool m_bAsync = false;
    uint16_t m_nInvoked = 0;
    uint16_t m_nPerformed = 0;
    std::vector<UserInfoItem> m_userInfo;
};
