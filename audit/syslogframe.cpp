#include "audit/syslogframe.h"

namespace {

// A header field: printable US-ASCII without blanks, at most max characters, "-" when empty.
std::string HeaderField(const std::string& text, std::size_t max)
{
    std::string field;
    for (char c : text)
        if (c > 32 && c < 127 && field.size() < max) field += c;
    return field.empty() ? "-" : field;
}

}  // namespace

std::string SyslogMessage(const std::string& xml, const std::string& at, const std::string& host, long long processID)
{
    constexpr int kPriority = 10 * 8 + 5;
    return "<" + std::to_string(kPriority) + ">1 " + HeaderField(at, 32) + " " + HeaderField(host, 255) +
           " plavex " + std::to_string(processID) + " IHE+RFC-3881 - \xEF\xBB\xBF" + xml;
}

std::string OctetCounted(const std::string& message) { return std::to_string(message.size()) + " " + message; }
