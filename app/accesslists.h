#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Who may send, as [RECEIVER] "AllowedCallingAE" and "AllowedPeers" list it: comma-separated
// entries, blanks around each ignored, an empty list letting anyone in.

// The entries of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> SplitList(const std::string& text);

// One IPv4 address ("10.1.2.3") or range ("10.1.0.0/16").
struct Ipv4Range {
    uint32_t nBase = 0;
    uint32_t nMask = 0;
};

class PeerAccess {
public:
    // Reads the list; entries that are no IPv4 address or range are returned in arrBad and let
    // nobody in, so a typing error never opens the station to everyone.
    static PeerAccess Parse(const std::string& text, std::vector<std::string>& arrBad);
    // Whether a peer at this address (dotted IPv4, also IPv4-mapped IPv6) may connect.
    bool Allows(const std::string& strAddress) const;
    bool IsRestricted() const { return m_bRestricted; }

private:
    bool m_bRestricted = false;
    std::vector<Ipv4Range> m_ranges;
};

class CallingAEAccess {
public:
    static CallingAEAccess Parse(const std::string& text);
    // Compared as the standard compares AE titles: exactly, without the padding spaces.
    bool Allows(const std::string& strCallingAE) const;
    bool IsRestricted() const { return !m_arrTitles.empty(); }

private:
    std::vector<std::string> m_arrTitles;
};
