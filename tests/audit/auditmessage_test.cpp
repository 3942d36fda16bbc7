// What goes to the collector: values from outside cannot break out of the XML, and the syslog
// frame counts the message's octets.
#include <gtest/gtest.h>

#include "audit/auditmessage.h"
#include "audit/syslogframe.h"

TEST(AuditMessage, EveryValueFromOutsideIsEscaped)
{
    const struct {
        const char* name;
        std::string value;
        std::string escaped;
    } cases[] = {
        {"markup", "<AuditMessage>&\"'", "&lt;AuditMessage&gt;&amp;&quot;&apos;"},
        {"line breaks and tabs kept as references", "a\r\nb\tc", "a&#13;&#10;b&#9;c"},
        {"control characters XML cannot hold", std::string("a\0b\x1b", 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"UTF-8 kept", "M\xC3\xBCller^\xE5\xB1\xB1\xE7\x94\xB0", "M\xC3\xBCller^\xE5\xB1\xB1\xE7\x94\xB0"},
        {"Latin-1 byte that is no UTF-8", "M\xFCller", "M\xEF\xBF\xBDller"},
        {"a sequence cut short at the end", "ab\xE5\xB1", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong encoding", "\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong three and four byte forms", "\xE0\x80\xBC|\xF0\x8F\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "a\xED\xA0\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past U+10FFFF, and a lead byte F5", "\xF4\x90\x80\x80|\xF5", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"the edges of the code space kept", "\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD", "\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBD"},
        {"U+FFFE and U+FFFF, which XML forbids", "a\xEF\xBF\xBE\xEF\xBF\xBF", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeXml(c.value), c.escaped) << c.name;
}

TEST(AuditMessage, AHostilePeerStaysInsideItsAttributes)
{
    AuditEvent event;
    event.kind = AuditEvent::Kind::InstancesReceived;
    event.strAt = "2027-01-04T09:30:00.000Z";
    event.peer = {"\"/><Injected x=\"", "10.0.0.1"};
    event.instances = {{"ID</ParticipantObjectName><X>", "DOE^JOHN", "1.2.3", "1.2.840.10008.5.1.4.1.1.1", "1.2.3.4"}};
    const std::string xml = AuditMessageXml(event, AuditSource{"PLAVEX", "host", "10.0.0.2", 42});
    EXPECT_EQ(xml.find("<Injected"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<X>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("ParticipantObjectID=\"ID&lt;/ParticipantObjectName&gt;&lt;X&gt;\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find('\n'), std::string::npos) << "one line";
}

TEST(AuditMessage, TheSyslogFrameCountsOctets)
{
    const std::string message = SyslogMessage("<AuditMessage/>", "2027-01-04T09:30:00.000Z", "my host", 7);
    EXPECT_EQ(message, "<85>1 2027-01-04T09:30:00.000Z myhost plavex 7 IHE+RFC-3881 - \xEF\xBB\xBF<AuditMessage/>");
    EXPECT_EQ(OctetCounted(message), std::to_string(message.size()) + " " + message);
}
