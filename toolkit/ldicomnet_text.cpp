/*
 * Turns numeric network results into text for display: an error code into one line, a rejected
 * association into three and an abort into two. The functions keep no state and work by lookup in
 * fixed tables and switches. A number without an entry is not treated as an error; it comes back
 * as digits, so the caller has something to show in every case.
 */
#include "toolkit/ldicomnet.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One code and its text. The codes have gaps, 19 being followed by 29 and 64 by 900, so the table
// is searched by nCode and must not be indexed by it.
struct CodeText {
    int nCode;
    const char* pszText;
};

// The texts are the station's own, spelling included: the send log shows them as they are.
const CodeText kTexts[] = {
    {0, "Success"},
    {2, "Memory not available"},
    {3, "Open file error"},
    {4, "Read file error"},
    {5, "Write file error"},
    {6, "Seek file error"},
    {7, "End-of-file"},
    {8, "Wrong file format"},
    {9, "Wrong parameter passed"},
    {10, "Wrong image"},
    {11, "Wrong compression type for image"},
    {12, "Wrong photometric type for image"},
    {13, "The image cannot be converted"},
    {14, "Wrong range"},
    {15, "Wrong BitsPerPixel for image"},
    {16, "Wrong QFactor for image compression"},
    {17, "Wrong PDU's type"},
    {18, "Wrong length for this PDU"},
    {19, "Wronk PDU's ID"},
    {29, "General failure"},
    {30, "Broadcast address"},
    {31, "Address already in use"},
    {32, "Address not available"},
    {33, "Address family not supported"},
    {34, "Connection aborted"},
    {35, "Connection rejected"},
    {36, "Connection reset by the remote side"},
    {37, "Destination address required"},
    {38, "Argument incorrect"},
    {39, "Operation in progress"},
    {40, "Blocking call canceled"},
    {41, "Invalid connection"},
    {42, "Already connected"},
    {43, "No more descriptors available"},
    {44, "The datagram is larger than the maximum supported"},
    {45, "Network subsystem failed"},
    {46, "The connection must be reset"},
    {47, "The network can't be reached from this host at this time"},
    {48, "No buffer space is available"},
    {49, "Not connected"},
    {50, "Wrong descriptor"},
    {51, "Connection-oriented service not supported"},
    {52, "Protocol not supported"},
    {53, "Wrong protocol type"},
    {54, "Network shut down"},
    {55, "Type not supported in this address family"},
    {56, "Time out"},
    {57, "Nonblocking connection and the requested operation would block"},
    {58, "Host not found"},
    {59, "No data record of requested type"},
    {60, "Nonrecoverable errors"},
    {61, "System not initialized"},
    {62, "Not ready for network communication"},
    {63, "Host not found, or server faild"},
    {64, "Version requested not supported"},
    {900, "Rejected unknown client address"},
    {901, "Rejected unknown client title"},
    {902, "Rejected unknown server title"},
};

// Puts a number into a pattern, which must hold exactly one %u: "Source: %u" with 7 gives "Source:
// 7". snprintf cuts the result at 63 characters, well above what the patterns used here need.
std::string Numbered(const char* pszPattern, unsigned nValue)
{
    char sz[64];
    std::snprintf(sz, sizeof sz, pszPattern, nValue);
    return sz;
}

// The same reason number means different things by source, so both are matched: reason 2 is an
// unsupported application context from source 1, an unsupported protocol version from source 2 and
// a local limit from source 3. An unlisted pair such as source 1, reason 4 falls through to
// "Reason: 4".
std::string RejectReason(unsigned nSource, unsigned nReason)
{
    struct Row {
        unsigned nSource, nReason;
        const char* pszText;
    };
    static const Row kRows[] = {
        {1, 1, "Reason: No reason given"},
        {1, 2, "Reason: Application context name not supported"},
        {1, 3, "Reason: Calling AE Title not recognized"},
        {1, 7, "Reason: Called AE Title not recognized"},
        {2, 1, "Reason: No reason given"},
        {2, 2, "Reason: Protocol version not supported"},
        {3, 1, "Reason: Temporary congestion"},
        {3, 2, "Reason: Local limit exceeded"},
    };
    for (const Row& row : kRows)
        if (row.nSource == nSource && row.nReason == nReason)
            return row.pszText;
    return Numbered("Reason: %u", nReason);
}

std::string AbortReason(unsigned nSource, unsigned nReason)
{
    // A service-user's abort carries no defined reason.
    if (nSource == 0)
        return Numbered("Reason: %u", nReason);
    // Source 2 is the one with named reasons. Its reason 3 has no case and comes out as "Abort
    // Reason: 3".
    if (nSource == 2) {
        switch (nReason) {
        case 0: return "Abort Reason: Reason no specified";
        case 1: return "Abort Reason: Unrecognized PDU";
        case 2: return "Abort Reason: Unexpected PDU";
        case 4: return "Abort Reason: Unrecognized PDU parameter";
        case 5: return "Abort Reason: Unexpected PDU parameter";
        case 6: return "Abort Reason: Invalid PDU parameter value";
        default: break;
        }
    }
    return Numbered("Abort Reason: %u", nReason);
}

} // namespace

// Gives three lines in the order result, source, reason. For 1, 1, 7 they are "Result: Rejected
// permanent", "Source: Upper Layer service-user" and "Reason: Called AE Title not recognized".
std::vector<std::string> LDicomNet::GetRejectTexts(unsigned nResult, unsigned nSource, unsigned nReason)
{
    std::string strResult;
    switch (nResult) {
    case 1: strResult = "Result: Rejected permanent"; break;
    case 2: strResult = "Result: Rejected transient"; break;
    default: strResult = Numbered("Result: %u", nResult);
    }
    std::string strSource;
    switch (nSource) {
    case 1: strSource = "Source: Upper Layer service-user"; break;
    case 2: strSource = "Source: Upper Layer service-provider (ASCE related function)"; break;
    case 3: strSource = "Source: Upper Layer service-provider (Presentation related function)"; break;
    default: strSource = Numbered("Source: %u", nSource);
    }
    return {strResult, strSource, RejectReason(nSource, nReason)};
}

// Gives two lines, source before reason. Source 1 with reason 4 yields "Abort Source: 1" and
// "Abort Reason: 4", since the reason texts belong to source 2.
std::vector<std::string> LDicomNet::GetAbortTexts(unsigned nSource, unsigned nReason)
{
    std::string strSource;
    switch (nSource) {
    case 0: strSource = "Abort Source: Upper Layer service-user"; break;
    case 2: strSource = "Abort Source: Upper Layer service-provider"; break;
    default: strSource = Numbered("Abort Source: %u", nSource);
    }
    return {strSource, AbortReason(nSource, nReason)};
}

// Searches the table from the top: 56 gives "Time out", while 20, which is not listed, gives "20".
std::string LDicomNet::GetNetErrorText(int nCode)
{
    for (const CodeText& t : kTexts)
        if (t.nCode == nCode)
            return t.pszText;
    return std::to_string(nCode);
}
