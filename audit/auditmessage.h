#pragma once

#include <string>
#include <vector>

#include "app/auditsink.h"

// One thing the audit trail records, as the hooks hand it over.
struct AuditEvent {
    enum class Kind { ApplicationStart, ApplicationStop, InstancesReceived, InstanceSent, PeerRefused };
    Kind kind = Kind::ApplicationStart;
    std::string strAt;  // when, as an XML date-time in UTC ("2027-01-04T09:30:00.000Z")
    AuditPeer peer;
    std::vector<AuditInstance> instances;
    std::string strWhy;  // PeerRefused
};

// The station as the messages name it.
struct AuditSource {
    std::string strAE;       // [RECEIVER] LocalAE
    std::string strHost;     // this host's name
    std::string strAddress;  // [RECEIVER] LocalIP
    long long nProcessID = 0;
};

// The DICOM audit message (the standard's AuditMessage XML: Application Activity 110100, DICOM
// Instances Transferred 110104, Security Alert 110113) of one event, on one line. Every value is
// escaped: AE titles, patient IDs and names come from outside.
std::string AuditMessageXml(const AuditEvent& event, const AuditSource& source);

// Text as an XML attribute value or element content: & < > " ' as references, control
// characters XML cannot hold as U+FFFD, bytes that are no UTF-8 as U+FFFD.
std::string EscapeXml(const std::string& text);
