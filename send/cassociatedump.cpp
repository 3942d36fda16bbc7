#include "send/cassociatedump.h"

#include "app/format.h"
#include "toolkit/ldicomassociate.h"
#include "toolkit/ldicomuid.h"

namespace {

std::string ResultText(unsigned result)
{
    switch (result) {
    case 0: return "Acceptance";
    case 1: return "User rejection";
    case 2: return "No reason";
    case 3: return "Abstract syntax not supported";
    case 4: return "Transfer syntaxes not supported";
    default: return Format("Unknown reason (%u)", result);
    }
}

} // namespace

std::string UidWithName(const std::string& uid)
{
    const DicomUIDEntry* entry = LDicomUID::Find(uid);
    return Format("%s (%s)", entry && entry->pszName ? entry->pszName : "", uid.c_str());
}

void DumpAssociate(const LDicomAssociate& a, int parent, const AddLogEntry& add)
{
    add(Format("Version: %u", unsigned(a.GetVersion())), parent);
    add("Called: " + a.GetCalled(), parent);
    add("Calling: " + a.GetCalling(), parent);
    add("Application Context: " + UidWithName(a.GetApplication()), parent);

    for (int i = 0; i < a.GetPresentationCount(); ++i) {
        const uint8_t id = a.GetPresentation(i);
        std::string text = Format("Presentation Context: %u ", unsigned(id));
        if (!a.IsRequest())
            text += ResultText(a.GetResult(id));
        const int p = add(text, parent);
        const int abstract = add("Abstract Syntax: " + UidWithName(a.GetAbstract(id)), p);
        for (int t = 0; t < a.GetTransferCount(id); ++t)
            add("Transfer Syntax: " + UidWithName(a.GetTransfer(id, t)), abstract);
        if (a.IsRoleSelect(id))
            add(Format("Role Select: %s - %s", a.GetUserRole(id) ? "User Support" : "User Non Sepport",
                       a.GetProviderRole(id) ? "Provider Support" : "Provider Non Support"),
                abstract);
        if (a.GetExtendedLength(id) != 0)
            add(Format("Extended Negotiation: %ld", long(a.GetExtendedLength(id))), abstract);
    }

    const int u = add("User Information", parent);
    if (a.IsMaxLength())
        add(Format("Maximum Length: %lu", static_cast<unsigned long>(a.GetMaxLength())), u);
    if (a.IsImplementClass())
        add("Implementation Class: " + UidWithName(a.GetImplementClass()), u);
    if (a.IsAsyncOperations()) {
        const int async = add("Asynchronous Operations", u);
        add(Format("Invoked Operations: %u", unsigned(a.GetInvokedOperations())), async);
        add(Format("Performed Operations: %u", unsigned(a.GetPerformedOperations())), async);
    }
    if (a.IsImplementVersion())
        add("Implementation Version: " + a.GetImplementVersion(), u);
    for (int i = 0; i < a.GetUserInfoCount(); ++i)
        add(Format("User Info: %u (%lu bytes)", unsigned(a.GetUserInfoType(i)),
                   static_cast<unsigned long>(a.GetUserInfoLength(i))),
            u);
}
