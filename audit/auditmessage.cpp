#include "audit/auditmessage.h"

#include <map>

namespace {

// A coded value: csd-code, its scheme and its meaning.
struct Code {
    const char* code;
    const char* scheme;
    const char* meaning;
};

constexpr Code kApplicationActivity{"110100", "DCM", "Application Activity"};
constexpr Code kInstancesTransferred{"110104", "DCM", "DICOM Instances Transferred"};
constexpr Code kSecurityAlert{"110113", "DCM", "Security Alert"};
constexpr Code kApplicationStart{"110120", "DCM", "Application Start"};
constexpr Code kApplicationStop{"110121", "DCM", "Application Stop"};
constexpr Code kNodeAuthentication{"110126", "DCM", "Node Authentication"};
constexpr Code kApplication{"110150", "DCM", "Application"};
constexpr Code kDestination{"110152", "DCM", "Destination Role ID"};
constexpr Code kSource{"110153", "DCM", "Source Role ID"};
constexpr Code kPatientNumber{"2", "RFC-3881", "Patient Number"};
constexpr Code kStudyInstanceUID{"110180", "DCM", "Study Instance UID"};
constexpr Code kNodeID{"110182", "DCM", "Node ID"};

// Appends one well-formed UTF-8 sequence starting at i (RFC 3629: no overlong form, no surrogate,
// nothing past U+10FFFF), or U+FFFD for an ill-formed one and for U+FFFE/U+FFFF, which XML
// forbids; i moves past it, or past one byte of an ill-formed one.
void AppendUtf8(const std::string& text, std::size_t& i, std::string& out)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c < 0x80) {
        length = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;   // overlong below
        high = c == 0xED ? 0x9F : 0xBF;  // surrogates above
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;   // overlong below
        high = c == 0xF4 ? 0x8F : 0xBF;  // past U+10FFFF above
    }
    std::size_t k = 1;
    for (; length != 0 && k < length && i + k < text.size(); ++k) {
        const unsigned char b = byte(i + k);
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
    }
    const bool whole = length != 0 && k == length;
    const bool nonCharacter = whole && length == 3 && c == 0xEF && byte(i + 1) == 0xBF && byte(i + 2) >= 0xBE;
    if (!whole) {
        out += "\xEF\xBF\xBD";
        ++i;
        return;
    }
    if (nonCharacter) out += "\xEF\xBF\xBD";
    else out.append(text, i, length);
    i += length;
}

std::string Attribute(const char* name, const std::string& value)
{
    return std::string(" ") + name + "=\"" + EscapeXml(value) + "\"";
}

std::string Coded(const char* element, const Code& code)
{
    return std::string("<") + element + Attribute("csd-code", code.code) + Attribute("codeSystemName", code.scheme) +
           Attribute("originalText", code.meaning) + "/>";
}

std::string Event(const Code& id, const char* action, const std::string& at, const char* outcome, const Code* type,
                  const std::string& description = std::string())
{
    std::string xml = std::string("<EventIdentification") + Attribute("EventActionCode", action) +
                      Attribute("EventDateTime", at) + Attribute("EventOutcomeIndicator", outcome) + ">" +
                      Coded("EventID", id);
    if (type) xml += Coded("EventTypeCode", *type);
    if (!description.empty()) xml += "<EventOutcomeDescription>" + EscapeXml(description) + "</EventOutcomeDescription>";
    return xml + "</EventIdentification>";
}

std::string Participant(const std::string& userID, const std::string& alternative, bool requestor,
                        const std::string& address, const Code* role)
{
    std::string xml = "<ActiveParticipant" + Attribute("UserID", userID.empty() ? "unknown" : userID);
    if (!alternative.empty()) xml += Attribute("AlternativeUserID", alternative);
    xml += Attribute("UserIsRequestor", requestor ? "true" : "false");
    if (!address.empty()) xml += Attribute("NetworkAccessPointID", address) + Attribute("NetworkAccessPointTypeCode", "2");
    xml += ">";
    if (role) xml += Coded("RoleIDCode", *role);
    return xml + "</ActiveParticipant>";
}

std::string Station(const AuditSource& source, bool requestor, const Code* role)
{
    return Participant(source.strAE, "AETITLES=" + source.strAE + ";PID=" + std::to_string(source.nProcessID), requestor,
                       source.strAddress, role);
}

std::string Peer(const AuditPeer& peer, bool requestor, const Code* role)
{
    return Participant(peer.strAE.empty() ? peer.strAddress : peer.strAE,
                       peer.strAE.empty() ? std::string() : "AETITLES=" + peer.strAE, requestor, peer.strAddress, role);
}

std::string AuditSourceIdentification(const AuditSource& source)
{
    // 4: an application server process (the station's receiver and sender).
    return "<AuditSourceIdentification" + Attribute("AuditSourceID", source.strAE + "@" + source.strHost) +
           "><AuditSourceTypeCode csd-code=\"4\"/></AuditSourceIdentification>";
}

// The patient and the study objects of the instances, each study with its classes and instances.
std::string TransferredObjects(const std::vector<AuditInstance>& instances)
{
    std::map<std::string, std::string> patients;  // ID -> name
    std::map<std::string, std::map<std::string, std::vector<std::string>>> studies;  // study -> class -> instances
    for (const AuditInstance& i : instances) {
        patients.emplace(i.strPatientID, i.strPatientName);
        studies[i.strStudyUID][i.strClassUID].push_back(i.strInstanceUID);
    }
    std::string xml;
    for (const auto& [study, classes] : studies) {
        xml += "<ParticipantObjectIdentification" + Attribute("ParticipantObjectID", study) +
               Attribute("ParticipantObjectTypeCode", "2") + Attribute("ParticipantObjectTypeCodeRole", "3") + ">" +
               Coded("ParticipantObjectIDTypeCode", kStudyInstanceUID) + "<ParticipantObjectName>" + EscapeXml(study) +
               "</ParticipantObjectName><ParticipantObjectDescription>";
        for (const auto& [sopClass, uids] : classes) {
            xml += "<SOPClass" + Attribute("UID", sopClass) + Attribute("NumberOfInstances", std::to_string(uids.size())) + ">";
            for (const std::string& uid : uids) xml += "<Instance" + Attribute("UID", uid) + "/>";
            xml += "</SOPClass>";
        }
        xml += "</ParticipantObjectDescription></ParticipantObjectIdentification>";
    }
    for (const auto& [id, name] : patients)
        xml += "<ParticipantObjectIdentification" + Attribute("ParticipantObjectID", id) +
               Attribute("ParticipantObjectTypeCode", "1") + Attribute("ParticipantObjectTypeCodeRole", "1") + ">" +
               Coded("ParticipantObjectIDTypeCode", kPatientNumber) + "<ParticipantObjectName>" + EscapeXml(name) +
               "</ParticipantObjectName></ParticipantObjectIdentification>";
    return xml;
}

}  // namespace

std::string EscapeXml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // Kept whole through attribute-value normalisation, and on the message's one line.
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            AppendUtf8(text, i, out);
            continue;
        }
        ++i;
    }
    return out;
}

std::string AuditMessageXml(const AuditEvent& event, const AuditSource& source)
{
    std::string body;
    switch (event.kind) {
    case AuditEvent::Kind::ApplicationStart:
    case AuditEvent::Kind::ApplicationStop:
        body = Event(kApplicationActivity, "E", event.strAt, "0",
                     event.kind == AuditEvent::Kind::ApplicationStart ? &kApplicationStart : &kApplicationStop) +
               Station(source, false, &kApplication) + AuditSourceIdentification(source);
        break;
    case AuditEvent::Kind::InstancesReceived:
        // The device asked; the station created the instances.
        body = Event(kInstancesTransferred, "C", event.strAt, "0", nullptr) + Peer(event.peer, true, &kSource) +
               Station(source, false, &kDestination) + AuditSourceIdentification(source) +
               TransferredObjects(event.instances);
        break;
    case AuditEvent::Kind::InstanceSent:
        body = Event(kInstancesTransferred, "R", event.strAt, "0", nullptr) + Station(source, true, &kSource) +
               Peer(event.peer, false, &kDestination) + AuditSourceIdentification(source) +
               TransferredObjects(event.instances);
        break;
    case AuditEvent::Kind::PeerRefused:
        body = Event(kSecurityAlert, "E", event.strAt, "4", &kNodeAuthentication, event.strWhy) +
               Station(source, false, nullptr) + Peer(event.peer, true, nullptr) + AuditSourceIdentification(source) +
               "<ParticipantObjectIdentification" + Attribute("ParticipantObjectID", event.peer.strAddress) +
               Attribute("ParticipantObjectTypeCode", "2") + Attribute("ParticipantObjectTypeCodeRole", "13") + ">" +
               Coded("ParticipantObjectIDTypeCode", kNodeID) + "<ParticipantObjectName>" +
               EscapeXml(event.peer.strAE.empty() ? event.peer.strAddress : event.peer.strAE) +
               "</ParticipantObjectName></ParticipantObjectIdentification>";
        break;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AuditMessage>" + body + "</AuditMessage>";
}
