#pragma once

#include <string>

// An audit message as a syslog message of its own (RFC 5424): facility 10 (security and
// authorisation), severity 5 (notice), MSGID "IHE+RFC-3881", no structured data, the message in
// UTF-8 after its byte-order mark. at: the event's time, as the message says it (UTC).
std::string SyslogMessage(const std::string& xml, const std::string& at, const std::string& host, long long processID);

// One syslog message on a TLS stream (RFC 5425 octet counting): "<length> <message>".
std::string OctetCounted(const std::string& message);
