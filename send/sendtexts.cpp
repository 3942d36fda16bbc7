#include "send/sendtexts.h"

#include <iterator>

#include "app/format.h"

namespace {

struct CodeText {
    int nCode;
    const char* pszText;
};

const CodeText kEchoStatus[] = {
    {0x0105, "No such attribute"},
    {0x0106, "Invalid attribute value"},
    {0x0107, "Attribute list error"},
    {0x0110, "Proccesing failure"},
    {0x0111, "Duplicate instance"},
    {0x0112, "No such object instance"},
    {0x0113, "No such event type"},
    {0x0114, "No such argument"},
    {0x0115, "Invalid argument value"},
    {0x0116, "Attribute Value Out of Range"},
    {0x0117, "Ivalid object instance"},
    {0x0118, "No such class"},
    {0x0119, "Class-instance conflict"},
    {0x0120, "Missing attribute"},
    {0x0121, "Missing attribute value"},
    {0x0122, "Class not supported"},
    {0x0210, "Duplicate invocation"},
    {0x0211, "Unrecognized operation"},
    {0x0212, "Mistyped argument"},
    {0x0213, "Resource limitation"},
    {0xFE00, "Cancel"},
    {0xFF00, "Matches are continuing - Current Match is supplied and any Optional Keys were "
             "supported in the same manner as Required Keys."},
    {0xFF01, "Matches are continuing - Warning that one or more Optional Keys were not supported "
             "for existence and/or matching for this Identifier."},
};

const CodeText kCommitmentFailure[] = {
    {0x0110, "processing failure"},
    {0x0112, "no such object instance"},
    {0x0119, "class-instance conflict"},
    {0x0122, "referenced SOP class not supported"},
    {0x0131, "duplicate transaction UID"},
    {0x0213, "resource limitation"},
};

const char* Lookup(const CodeText* begin, const CodeText* end, int code)
{
    for (const CodeText* p = begin; p != end; ++p)
        if (p->nCode == code)
            return p->pszText;
    return nullptr;
}

} // namespace

std::string EchoStatusText(uint16_t status)
{
    const char* text = Lookup(std::begin(kEchoStatus), std::end(kEchoStatus), status);
    return text ? text : "";
}

std::string CommitmentFailureText(int reason)
{
    if (reason < 0)
        return "no reason given";
    const char* text = Lookup(std::begin(kCommitmentFailure), std::end(kCommitmentFailure), reason);
    return Format("0x%04X", reason) + (text ? std::string(" ") + text : std::string());
}

bool IsStoreStatusStored(uint16_t status)
{
    return status == 0x0000 || status == 0xB000 || status == 0xB006 || status == 0xB007;
}
