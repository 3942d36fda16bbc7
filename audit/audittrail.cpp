#include "audit/audittrail.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>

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
    const CProfile profile(settings.strIniPath);
    m_address.strHost = profile.GetString("AUDIT", "Host", "");
    if (!IsOn()) return;
    const std::string port = profile.GetString("AUDIT", "Port", "6514");
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    m_address.nPort = digits ? std::stoi(port) : 0;
    if (m_address.nPort < 1 || m_address.nPort > 65535) {
        ReportProblem(Format("[AUDIT] Port \"%s\" is not a port number from 1 to 65535: using 6514 instead", port.c_str()));
        m_address.nPort = 6514;
    }
    std::string transport = profile.GetString("AUDIT", "Transport", "tls");
    std::transform(transport.begin(), transport.end(), transport.begin(), [](unsigned char c) { return std::tolower(c); });
    m_address.bUdp = transport == "udp";
    if (!m_address.bUdp && transport != "tls")
        ReportProblem(Format("[AUDIT] Transport \"%s\" is neither tls nor udp: using tls", transport.c_str()));
    if (!m_address.bUdp && !ul::MakeTlsConfiguration(settings.tls, m_tls, m_strTlsProblem))
        ReportProblem(Format("[AUDIT] the audit trail over TLS needs the station's [TLS] files: %s; audit messages wait "
                             "in the spool until they serve", m_strTlsProblem.c_str()));
    m_source.strAE = settings.strLocalAE;
    m_source.strHost = QHostInfo::localHostName().toStdString();
    m_source.strAddress = settings.strLocalIP;
    m_source.nProcessID = QCoreApplication::applicationPid();
    m_strSpool = CollapseSeparators(JoinPath(settings.SaveRoot(), "audit-spool"));
}

AuditTrail::~AuditTrail() { Stop(); }

void AuditTrail::Start()
{
    if (!IsOn() || m_pThread) return;
    Enqueue(AuditEvent{AuditEvent::Kind::ApplicationStart, Now(), {}, {}, {}});
    m_pThread = QThread::create([this] { Run(); });
    m_pThread->start();
}

void AuditTrail::Stop(int msec)
{
    if (!m_pThread) return;
    Enqueue(AuditEvent{AuditEvent::Kind::ApplicationStop, Now(), {}, {}, {}});
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_stopBy = Clock::now() + std::chrono::milliseconds(msec);
    }
    m_wake.notify_all();
    m_pThread->wait();
    delete m_pThread;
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
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_wake.notify_one();
}

// The audit thread: spools what the hooks queued, then delivers the spool oldest first; a
// collector that fails is tried again after 1 s, 2 s … at most 30 s. Each change of the
// collector's state, and a full spool, is said once on standard error.
void AuditTrail::Run()
{
    AuditSpool spool(m_strSpool);
    CollectorLink link(m_address, m_tls);
    Clock::time_point nextAttempt = Clock::now();
    int retryMs = 0;
    bool bDown = false, bFull = false;
    for (;;) {
        std::deque<AuditEvent> events;
        bool bStopping = false;
        Clock::time_point stopBy;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto ready = [&] { return !m_events.empty() || m_bStopping; };
            if (spool.Count() == 0)
                m_wake.wait(lock, ready);
            else
                m_wake.wait_until(lock, nextAttempt, ready);
            events.swap(m_events);
            bStopping = m_bStopping;
            stopBy = m_stopBy;
        }
        for (const AuditEvent& event : events) {
            bool bWritten = false;
            const std::size_t dropped =
                spool.Add(SyslogMessage(AuditMessageXml(event, m_source), event.strAt, m_source.strHost, m_source.nProcessID),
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
            std::string error = m_strTlsProblem;
            if (!error.empty() || !link.Send(*spool.Oldest(), msec, error)) {
                if (!bDown)
                    Say(Format("audit collector %s cannot be reached (%s): audit messages wait in %s",
                               m_address.Text().c_str(), error.c_str(), spool.Folder().c_str()));
                bDown = true;
                retryMs = std::clamp(retryMs * 2, kFirstRetryMs, kLastRetryMs);
                nextAttempt = Clock::now() + std::chrono::milliseconds(retryMs);
                break;
            }
            spool.RemoveOldest();
            if (bDown) Say(Format("audit collector %s reached again", m_address.Text().c_str()));
            bDown = bFull = false;
            retryMs = 0;
        }
        if (bStopping) return;
    }
}
