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

    bool IsOn() const { return !m_pShared->address.strHost.empty(); }

    // Application Start, and the thread begins.
    void Start();
    // Application Stop, then at most msec to deliver what waits; the rest stays in the spool.
    // Never waits much longer: a thread still busy then is left to end on its own.
    void Stop(int msec = 2000);

    void InstancesReceived(const AuditPeer& from, const std::vector<AuditInstance>& instances) override;
    void InstanceSent(const AuditPeer& to, const AuditInstance& instance) override;
    void PeerRefused(const AuditPeer& peer, const std::string& strWhy) override;

    // Where the spool lies (in the station's data folder).
    const std::string& SpoolFolder() const { return m_pShared->strSpool; }

private:
    using Clock = std::chrono::steady_clock;
    // What the audit thread works with, shared with it: a thread that outlasts Stop (a
    // collector's host name that does not resolve in time) never reaches into a trail that is gone.
    struct Shared {
        CollectorAddress address;
        QSslConfiguration tls;
        std::string strTlsProblem;  // why TLS cannot serve; empty when it can
        AuditSource source;
        std::string strSpool;

        std::mutex mutex;
        std::condition_variable wake;
        std::deque<AuditEvent> events;
        bool bStopping = false;
        Clock::time_point stopBy;
    };
    void Enqueue(AuditEvent event);
    static void Run(Shared& s);

    std::shared_ptr<Shared> m_pShared = std::make_shared<Shared>();
    QThread* m_pThread = nullptr;
};
