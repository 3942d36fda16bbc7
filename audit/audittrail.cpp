#include "audit/audittrail.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/cprofile.h"
#include "app/format.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "app/stationsettings.h"
#include "audit/auditspool.h"
#include "audit/syslogframe.h"
#include "toolkit/ul/tls.h"

namespace {

constexpr int kSendMs = 3000;       // a connection or a message to the collector
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

std::string Now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString(); }

void Say(const std::string& line) { std::fprintf(stderr, "plavex: %s\n", line.c_str()); }

}  // namespace

AuditTrail::AuditTrail(const StationSettings& settings)
{
    Shared& s = *m_pShared;
    const CProfile profile(settings.strIniPath);
    s.address.strHost = profile.GetString("AUDIT", "Host", "");
    if (!IsOn()) return;
    const std::string port = profile.GetString("AUDIT", "Port", "6514");
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    s.address.nPort = digits ? std::stoi(port) : 0;
    if (s.address.nPort < 1 || s.address.nPort > 65535) {
        ReportProblem(Format("[AUDIT] Port \"%s\" is not a port number from 1 to 65535: using 6514 instead", port.c_str()));
        s.address.nPort = 6514;
    }
    std::string transport = profile.GetString("AUDIT", "Transport", "tls");
    std::transform(transport.begin(), transport.end(), transport.begin(), [](unsigned char c) { return std::tolower(c); });
    s.address.bUdp = transport == "udp";
    if (!s.address.bUdp && transport != "tls")
        ReportProblem(Format("[AUDIT] Transport \"%s\" is neither tls nor udp: using tls", transport.c_str()));
    if (!s.address.bUdp && !ul::MakeTlsConfiguration(settings.tls, s.tls, s.strTlsProblem))
        ReportProblem(Format("[AUDIT] the audit trail over TLS needs the station's [TLS] files: %s; audit messages wait "
                             "in the spool until they serve", s.strTlsProblem.c_str()));
    s.source.strAE = settings.strLocalAE;
    s.source.strHost = QHostInfo::localHostName().toStdString();
    s.source.strAddress = settings.strLocalIP;
    s.source.nProcessID = QCoreApplication::applicationPid();
    s.strSpool = CollapseSeparators(JoinPath(settings.SaveRoot(), "audit-spool"));
}

AuditTrail::~AuditTrail() { Stop(); }

void AuditTrail::Start()
{
    if (!IsOn() || m_pThread) return;
    Enqueue(AuditEvent{AuditEvent::Kind::ApplicationStart, Now(), {}, {}, {}});
    m_pThread = QThread::create([shared = m_pShared] { Run(*shared); });
    m_pThread->start();
}

void AuditTrail::Stop(int msec)
{
    if (!m_pThread) return;
    Enqueue(AuditEvent{AuditEvent::Kind::ApplicationStop, Now(), {}, {}, {}});
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        m_pShared->bStopping = true;
        m_pShared->stopBy = Clock::now() + std::chrono::milliseconds(msec);
    }
    m_pShared->wake.notify_all();
    // A send in progress ends within its own time-out, a host name being resolved may not: the
    // station's exit does not wait for it.
    if (m_pThread->wait(QDeadlineTimer(msec + kSendMs))) {
        delete m_pThread;
    } else {
        Say("the audit thread has not ended in time; it is left to end on its own");
        QObject::connect(m_pThread, &QThread::finished, m_pThread, &QObject::deleteLater);
    }
    m_pThread = nullptr;
}

void AuditTrail::InstancesReceived(const AuditPeer& from, const std::vector<AuditInstance>& instances)
{
    if (!instances.empty()) Enqueue(AuditEvent{AuditEvent::Kind::InstancesReceived, Now(), from, instances, {}});
}

void AuditTrail::InstanceSent(const AuditPeer& to, const AuditInstance& instance)
{
    Enqueue(AuditEvent{AuditEvent::Kind::InstanceSent, Now(), to, {instance}, {}});
}

void AuditTrail::PeerRefused(const AuditPeer& peer, const std::string& strWhy)
{
    Enqueue(AuditEvent{AuditEvent::Kind::PeerRefused, Now(), peer, {}, strWhy});
}

void AuditTrail::Enqueue(AuditEvent event)
{
    if (!IsOn()) return;
    {
        std::lock_guard<std::mutex> lock(m_pShared->mutex);
        m_pShared->events.push_back(std::move(event));
    }
    m_pShared->wake.notify_one();
}

// The audit thread: spools what the hooks queued, then delivers the spool oldest first; a
// collector that fails is tried again after 1 s, 2 s … at most 30 s. Each change of the
// collector's state, and a full spool, is said once on standard error.
void AuditTrail::Run(Shared& s)
{
    AuditSpool spool(s.strSpool);
    CollectorLink link(s.address, s.tls);
    Clock::time_point nextAttempt = Clock::now();
    int retryMs = 0;
    bool bDown = false, bFull = false;
    for (;;) {
        std::deque<AuditEvent> events;
        bool bStopping = false;
        Clock::time_point stopBy;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            const auto ready = [&] { return !s.events.empty() || s.bStopping; };
            if (spool.Count() == 0)
                s.wake.wait(lock, ready);
            else
                s.wake.wait_until(lock, nextAttempt, ready);
            events.swap(s.events);
            bStopping = s.bStopping;
            stopBy = s.stopBy;
        }
        for (const AuditEvent& event : events) {
            bool bWritten = false;
            const std::size_t dropped =
                spool.Add(SyslogMessage(AuditMessageXml(event, s.source), event.strAt, s.source.strHost, s.source.nProcessID),
                          bWritten);
            if (dropped > 0 && !bFull)
                Say(Format("audit spool %s is full (%zu messages): the oldest are dropped", spool.Folder().c_str(),
                           AuditSpool::kMaxMessages));
            bFull = bFull || dropped > 0;
            if (!bWritten) Say(Format("audit spool %s cannot be written: an audit message is lost", spool.Folder().c_str()));
        }
        if (bStopping && spool.Count() == 0) return;
        if (!bStopping && Clock::now() < nextAttempt) continue;
        // Stopping: one last pass, within what Stop allows.
        while (spool.Count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(stopBy - Clock::now()).count();
            const int msec = bStopping ? static_cast<int>(std::min<long long>(left, kSendMs)) : kSendMs;
            if (msec <= 0) break;
            const std::optional<std::string> oldest = spool.Oldest();
            if (!oldest) break;  // its files removed by hand
            std::string error = s.strTlsProblem;
            if (!error.empty() || !link.Send(*oldest, msec, error)) {
                if (!bDown)
                    Say(Format("audit collector %s cannot be reached (%s): audit messages wait in %s",
                               s.address.Text().c_str(), error.c_str(), spool.Folder().c_str()));
                bDown = true;
                retryMs = std::clamp(retryMs * 2, kFirstRetryMs, kLastRetryMs);
                nextAttempt = Clock::now() + std::chrono::milliseconds(retryMs);
                break;
            }
            spool.RemoveOldest();
            if (bDown) Say(Format("audit collector %s reached again", s.address.Text().c_str()));
            bDown = bFull = false;
            retryMs = 0;
        }
        if (bStopping) return;
    }
}
