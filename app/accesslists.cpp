/*
 * Turns two comma-separated settings into access checks for incoming senders, one by network
 * address and one by title. SplitList cuts both texts; peer entries then become base and mask
 * pairs through ParseRange, while titles stay as text. Allows tests one caller against what Parse
 * stored and changes nothing, so Parse has to run first: a default-made object lets everyone in.
 */
#include "app/accesslists.h"

#include <optional>

namespace {

std::string TrimSpaces(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal number of at most three digits up to nMax; nothing else.
std::optional<uint32_t> SmallNumber(const std::string& text, uint32_t nMax)
{
    // Three digits keep the sum at 999 or less, so it cannot overflow. Leading zeros pass and are
    // read as decimal: "010" gives 10.
    if (text.empty() || text.size() > 3)
        return std::nullopt;
    uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n > nMax)
        return std::nullopt;
    return n;
}

std::optional<uint32_t> ParseIpv4(const std::string& text)
{
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t dot = text.find('.', at);
        const bool last = part == 3;
        // The first three parts need a dot after them and the fourth must have none, so "10.1.2"
        // and "10.1.2.3.4" both fail.
        if (last != (dot == std::string::npos))
            return std::nullopt;
        const auto byte = SmallNumber(text.substr(at, last ? std::string::npos : dot - at), 255);
        if (!byte)
            return std::nullopt;
        address = (address << 8) | *byte;
        at = dot + 1;
    }
    return address;
}

std::optional<Ipv4Range> ParseRange(const std::string& text)
{
    const size_t slash = text.find('/');
    const auto address = ParseIpv4(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    uint32_t bits = 32;
    if (slash != std::string::npos) {
        const auto prefix = SmallNumber(text.substr(slash + 1), 32);
        if (!prefix)
            return std::nullopt;
        bits = *prefix;
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 has its own case; /16 gives 0xFFFF0000.
    const uint32_t mask = bits == 0 ? 0u : ~0u << (32 - bits);
    return Ipv4Range{*address & mask, mask};
}

}  // namespace

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> entries;
    size_t at = 0;
    // A start equal to size() is still valid for substr; it comes from an empty text or a trailing
    // comma and gives an empty entry, which is dropped.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        std::string entry = TrimSpaces(text.substr(at, comma - at));
        if (!entry.empty())
            entries.push_back(std::move(entry));
        at = comma + 1;
    }
    return entries;
}

PeerAccess PeerAccess::Parse(const std::string& text, std::vector<std::string>& arrBad)
{
    PeerAccess access;
    for (const std::string& entry : SplitList(text)) {
        // Set before the entry is parsed, so a list of nothing but bad entries still restricts;
        // one of only commas and blanks does not.
        access.m_bRestricted = true;
        if (const auto range = ParseRange(entry))
            access.m_ranges.push_back(*range);
        else
            arrBad.push_back(entry);
    }
    return access;
}

bool PeerAccess::Allows(const std::string& strAddress) const
{
    if (!m_bRestricted)
        return true;
    static const std::string mapped = "::ffff:";
    const std::string plain = strAddress.compare(0, mapped.size(), mapped) == 0 ? strAddress.substr(mapped.size())
                                                                                  : strAddress;
    const auto address = ParseIpv4(plain);
    // Once the list restricts, a peer whose address is not IPv4 is refused.
    if (!address)
        return false;
    for (const Ipv4Range& range : m_ranges)
        if ((*address & range.nMask) == range.nBase)
            return true;
    return false;
}

CallingAEAccess CallingAEAccess::Parse(const std::string& text)
{
    CallingAEAccess access;
    access.m_arrTitles = SplitList(text);
    return access;
}

bool CallingAEAccess::Allows(const std::string& strCallingAE) const
{
    if (m_arrTitles.empty())
        return true;
    const std::string title = TrimSpaces(strCallingAE);
    for (const std::string& allowed : m_arrTitles)
        if (allowed == title)
            return true;
    return false;
}
