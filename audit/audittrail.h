#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/auditsink.h"
#include "audit/auditmessage.h"
#include "audit/collectorlink.h"

class QThread;
struct StationSettings;

// The station's audit trail ([AUDIT] Host, Port, Transport): every event becomes a DICOM audit
// message in a syslog message, spooled on disk (<SavePath>/audit-spool) and delivered to the
// hospital's collector by a thread of its own, oldest first. The hooks only queue the event: a
// collector that is down, slow or refusing never holds up receiving or sending; its messages wait
// in the spool and leave once it is back, after a restart too. Without [AUDIT] Host nothing is
// audited and no thread runs.
class AuditTrail : public AuditSink {
public:
    // Reads [AUDIT] from the settings file, naming a bad value on standard error.
    explicit AuditTrail(const StationSettings& settings);
    // Stop(), when it was not called.
    ~AuditTrail() override;

    bool IsOn() const { return !m_address.strHost.empty(); }

    // Application Start, and the thread begins.
    void Start();
    // Application Stop, then at most msec to deliver what waits; the rest stays in the spool.
    void Stop(int msec = 2000);

    void InstancesReceived(const AuditPeer& from, const std::vector<AuditInstance>& instances) override;
    void InstanceSent(const AuditPeer& to, const AuditInstance& instance) override;
    void PeerRefused(const AuditPeer& peer, const std::string& strWhy) override;

    // Where the spool lies (in the station's data folder).
    const std::string& SpoolFolder() const { return m_strSpool; }

private:
    using Clock = std::chrono::steady_clock;
    void Enqueue(AuditEvent event);
    void Run();

    CollectorAddress m_address;
    QSslConfiguration m_tls;
    std::string m_strTlsProblem;  // why TLS cannot serve; empty when it can
    AuditSource m_source;
    std::string m_strSpool;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<AuditEvent> m_events;
    bool m_bStopping = false;
    Clock::time_point m_stopBy;
    QThread* m_pThread = nullptr;
};
