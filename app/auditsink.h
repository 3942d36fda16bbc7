#pragma once

#include <string>
#include <vector>

class LDicomDS;

// One instance as the audit trail names it.
struct AuditInstance {
    std::string strPatientID;
    std::string strPatientName;
    std::string strStudyUID;
    std::string strClassUID;
    std::string strInstanceUID;
};

// The instance a data set holds, by its own elements (empty where it has none).
AuditInstance ReadAuditInstance(LDicomDS& ds);

// The other side of a transfer or a refusal.
struct AuditPeer {
    std::string strAE;       // its AE title; empty when it was turned away before naming one
    std::string strAddress;  // its IP address or host name
};

// Where the receiving and the sending side tell what a security officer must read later: who sent
// what to whom, and who was refused. Each call only hands the event over and returns at once, from
// any thread; what becomes of it (a message to the hospital's collector) is the trail's own work.
class AuditSink {
public:
    virtual ~AuditSink() = default;
    // A device's association stored these instances in the station (told once, as it ends).
    virtual void InstancesReceived(const AuditPeer& from, const std::vector<AuditInstance>& instances) = 0;
    // An archive acknowledged this instance.
    virtual void InstanceSent(const AuditPeer& to, const AuditInstance& instance) = 0;
    // A peer was turned away: its address, calling AE title or TLS handshake; strWhy in plain words.
    virtual void PeerRefused(const AuditPeer& peer, const std::string& strWhy) = 0;
};
