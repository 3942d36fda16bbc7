#include "send/sendtexts.h"

#include <cstdio>
#include <iterator>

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

const char* Lookup(const CodeText* begin, const CodeText* end, int code)
{
    for (const CodeText* p = begin; p != end; ++p)
        if (p->nCode == code)
            return p->pszText;
    return nullptr;
}

std::string Printf(const char* pattern, unsigned value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}

std::string RejectReason(unsigned source, unsigned reason)
{
    if (source == 1) {
        switch (reason) {
        case 1: return "Reason: No reason given";
        case 2: return "Reason: Application context name not supported";
        case 3: return "Reason: Calling AE Title not recognized";
        case 7: return "Reason: Called AE Title not recognized";
        }
    } else if (source == 2) {
        switch (reason) {
        case 1: return "Reason: No reason given";
        case 2: return "Reason: Protocol version not supported";
        }
    } else if (source == 3) {
        switch (reason) {
        case 1: return "Reason: Temporary congestion";
        case 2: return "Reason: Local limit exceeded";
        }
    }
    return Printf("Reason: %u", reason);
}

std::string AbortReason(unsigned source, unsigned reason)
{
    if (source == 0)
        return Printf("Reason: %u", reason);
    if (source == 2) {
        switch (reason) {
        case 0: return "Abort Reason: Reason no specified";
        case 1: return "Abort Reason: Unrecognized PDU";
        case 2: return "Abort Reason: Unexpected PDU";
        case 4: return "Abort Reason: Unrecognized PDU parameter";
        case 5: return "Abort Reason: Unexpected PDU parameter";
        case 6: return "Abort Reason: Invalid PDU parameter value";
        }
    }
    return Printf("Abort Reason: %u", reason);
}

} // namespace

std::vector<std::string> AssociateRejectTexts(unsigned result, unsigned source, unsigned reason)
{
    std::string strResult = result == 1   ? "Result: Rejected permanent"
                            : result == 2 ? "Result: Rejected transient"
                                          : Printf("Result: %u", result);
    std::string strSource;
    switch (source) {
    case 1: strSource = "Source: Upper Layer service-user"; break;
    case 2: strSource = "Source: Upper Layer service-provider (ASCE related function)"; break;
    case 3: strSource = "Source: Upper Layer service-provider (Presentation related function)"; break;
    default: strSource = Printf("Source: %u", source);
    }
    return {strResult, strSource, RejectReason(source, reason)};
}

std::vector<std::string> AbortTexts(unsigned source, unsigned reason)
{
    std::string strSource = source == 0   ? "Abort Source: Upper Layer service-user"
                            : source == 2 ? "Abort Source: Upper Layer service-provider"
                                          : Printf("Abort Source: %u", source);
    return {strSource, AbortReason(source, reason)};
}

std::string EchoStatusText(uint16_t status)
{
    const char* text = Lookup(std::begin(kEchoStatus), std::end(kEchoStatus), status);
    return text ? text : "";
}

bool IsStoreStatusStored(uint16_t status)
{
    return status == 0x0000 || status == 0xB000 || status == 0xB006 || status == 0xB007;
}
