// One DICOMweb destination: STOW-RS of its jobs, the start-up check, the retry.
#include "send/stowlink.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "app/auditsink.h"
#include "app/format.h"
#include "app/messages.h"
#include "app/stationsettings.h"
#include "send/csendlinkowner.h"
#include "send/sendstate.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ul/tls.h"

StowLink::StowLink(const StationSettings& settings, int destination, SendLinkOwner& owner, SendQueue& queue)
    : m_settings(settings), m_nDest(destination), m_owner(owner), m_queue(queue)
{
    m_dest = ReadDestination(m_settings, destination);
    m_timerRetry.setSingleShot(true);
    connect(&m_timerRetry, &QTimer::timeout, this, &StowLink::OnRetryDue);
    // Nothing is ignored: an error of the certificate check fails the request, and is named.
    connect(&m_network, &QNetworkAccessManager::sslErrors, this, [this](QNetworkReply*, const QList<QSslError>& errors) {
        m_tlsErrors << errors;
    });
}

StowLink::~StowLink() { Stop(); }

QByteArray StowLink::Boundary()
{
    static const QByteArray boundary = "plavex-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    return boundary;
}

void StowLink::SetStatus(const std::string& text) { m_owner.SetStatusText(text, m_dest); }

bool StowLink::Prepare(const std::string& path, QNetworkRequest& request, std::string& error)
{
    m_stow = ReadStowSettings(m_settings, m_nDest);
    if (!m_stow.strError.empty()) {
        error = m_stow.strError;
        return false;
    }
    std::string authorization;
    if (!ReadStowAuthorization(m_stow, authorization, error))
        return false;
    const QUrl url(QString::fromStdString(m_stow.strUrl + path));
    request = QNetworkRequest(url);
    if (url.scheme() == "https") {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (const std::string& cas = m_settings.tls.strCACertificates; !cas.empty()) {
            const QList<QSslCertificate> trusted = QSslCertificate::fromPath(QString::fromStdString(cas));
            if (trusted.isEmpty()) {
                error = Format("[TLS] CACertificates %s holds no certificate", cas.c_str());
                return false;
            }
            tls.setCaCertificates(trusted);
        }
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    if (!authorization.empty())
        request.setRawHeader("Authorization", QByteArray::fromStdString(authorization));
    request.setRawHeader("Accept", "application/dicom+json");
    // HTTP/1.1 only: Qt 6.4 uploads a large body over HTTP/2 at 1-2 MB/s against some 200 MB/s over
    // HTTP/1.1, and would choose HTTP/2 wherever an HTTPS archive offers it.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(m_stow.nTimeout);
    // The credentials go to the URL that was set, nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_tlsErrors.clear();
    return true;
}

bool StowLink::Kick()
{
    if (m_step != Step::Idle)
        return false;
    // A file that can never go is set aside and the next one follows.
    for (;;) {
        const std::optional<SendJob> job = m_queue.NextFor(m_nDest);
        if (!job)
            return false;
        m_dest = job->dest;
        QNetworkRequest request;
        std::string error;
        if (!Prepare("/studies", request, error)) {
            // Nothing went out; the settings and files are read again at the retry.
            const std::string text = m_dest.strAE + " cannot be tried: " + error;
            TellFailure(text);
            m_owner.JobEnded(*job, JobState::FailedWillRetry, -1, text, WaitBeforeRetry(0));
            return true;
        }
        if (job->strInstanceUID.empty()) {
            m_owner.JobEnded(*job, JobState::Failed, -1, "No SOP Instance UID", 0);
            continue;
        }
        if (!QFile::exists(QString::fromStdString(job->strFile))) {
            m_owner.JobEnded(*job, JobState::Failed, -1, "Cannot load the file", 0);
            continue;
        }
        Post(*job, request);
        return true;
    }
}

void StowLink::Post(const SendJob& job, QNetworkRequest& request)
{
    auto body = std::make_unique<QHttpMultiPart>(QHttpMultiPart::RelatedType);
    body->setBoundary(Boundary());
    auto* file = new QFile(QString::fromStdString(job.strFile), body.get());
    if (!file->open(QIODevice::ReadOnly)) {
        m_owner.JobEnded(job, JobState::Failed, -1, "Cannot load the file", 0);
        Kick();
        return;
    }
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/dicom"));
    part.setBodyDevice(file);  // read as the request goes out, never held whole
    body->append(part);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/related; type=\"application/dicom\"; boundary=") + Boundary());
    m_queue.MarkSending(job.nId);
    m_job = job;
    m_step = Step::Storing;
    m_owner.JobStarted(job);
    m_owner.Notify(SEND_STATUS_BUSY);
    m_owner.AddLogItem("Send STOW-RS Request to " + m_stow.strUrl + "/studies");
    SetStatus("Send STOW-RS Request");
    m_pReply = m_network.post(request, body.get());
    body.release()->setParent(m_pReply);
    connect(m_pReply, &QNetworkReply::finished, this, &StowLink::OnPostFinished);
}

QNetworkReply* StowLink::TakeReply()
{
    QNetworkReply* reply = m_pReply;
    m_pReply = nullptr;
    if (reply)
        reply->deleteLater();
    return reply;
}

std::string StowLink::TransportError(const QNetworkReply& reply) const
{
    const char* archive = m_dest.strAE.c_str();
    if (!m_tlsErrors.isEmpty())
        return Format("%s's certificate is not trusted: %s", archive, ul::DescribeTlsErrors(m_tlsErrors).c_str());
    switch (reply.error()) {
    case QNetworkReply::OperationCanceledError:  // the transfer time-out; Stop() disconnects first
    case QNetworkReply::TimeoutError:
        return Format("%s did not answer within %d ms", archive, m_stow.nTimeout);
    case QNetworkReply::SslHandshakeFailedError:
        return Format("%s cannot be reached over TLS: %s", archive, qPrintable(reply.errorString()));
    default:
        return Format("%s cannot be reached: %s", archive, qPrintable(reply.errorString()));
    }
}

void StowLink::OnPostFinished()
{
    QNetworkReply* reply = TakeReply();
    if (!reply || m_step != Step::Storing || !m_job)
        return;
    const SendJob job = *m_job;
    m_job.reset();
    m_step = Step::Idle;
    StowOutcome outcome;
    if (const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); code == 0) {
        outcome.strText = TransportError(*reply);
    } else {
        const StowAnswer answer{code, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString(),
                                reply->readAll(), reply->rawHeader("Retry-After")};
        outcome = ReadStowAnswer(answer, m_dest.strAE, job.strInstanceUID);
        m_owner.AddLogItem(Format("Receive STOW-RS Response: HTTP %d", code));
    }
    EndJob(job, outcome);
}

void StowLink::AuditSent(const SendJob& job)
{
    AuditSink* audit = m_owner.Audit();
    if (!audit)
        return;
    // The identity only: the pixels stay on disk.
    LDicomDS ds;
    bool hasPixelData = false;
    if (ds.LoadDSHeader(job.strFile, &hasPixelData) == 0)
        audit->InstanceSent({m_dest.strAE, m_dest.strHost}, ReadAuditInstance(ds));
}

void StowLink::EndJob(const SendJob& job, const StowOutcome& outcome)
{
    if (outcome.state == JobState::Sent) {
        m_nFailures = 0;
        SetStatus("STOW-RS: " + outcome.strText);
        AuditSent(job);
        m_owner.JobEnded(job, JobState::Sent, outcome.nStatus, outcome.strText, 0);
        Kick();
        return;
    }
    // An answer about the image reaches the lamp through the send log.
    if (outcome.nStatus < 0) {
        TellFailure(outcome.strText);
    } else {
        SetStatus(outcome.strText);
        m_owner.AddLogItem(outcome.strText);
    }
    if (outcome.state == JobState::Failed) {
        m_owner.JobEnded(job, JobState::Failed, outcome.nStatus, outcome.strText, 0);
        Kick();
        return;
    }
    m_owner.JobEnded(job, JobState::FailedWillRetry, outcome.nStatus, outcome.strText,
                     WaitBeforeRetry(outcome.nRetryAfterMs));
}

int StowLink::WaitBeforeRetry(int atLeastMs)
{
    ++m_nFailures;
    const int delay = std::max(RetryDelayMs(m_nFailures), atLeastMs);
    m_step = Step::RetryWait;
    m_timerRetry.start(delay);
    return delay;
}

void StowLink::TestConnection()
{
    if (m_step != Step::Idle)
        return;
    m_dest = ReadDestination(m_settings, m_nDest);
    QNetworkRequest request;
    std::string error;
    if (!Prepare("/studies?limit=1", request, error)) {
        FailTest(m_dest.strAE + " cannot be tried: " + error);
        return;
    }
    m_step = Step::Testing;
    m_owner.AddLogItem("Send DICOMweb Query to " + m_stow.strUrl + "/studies?limit=1");
    m_pReply = m_network.get(request);
    connect(m_pReply, &QNetworkReply::finished, this, &StowLink::OnTestFinished);
}

void StowLink::OnTestFinished()
{
    QNetworkReply* reply = TakeReply();
    if (!reply || m_step != Step::Testing)
        return;
    m_step = Step::Idle;
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (code >= 200 && code < 300) {
        const qsizetype studies = QJsonDocument::fromJson(reply->readAll()).array().size();
        SetStatus(Format("DICOMweb archive %s is running (HTTP %d, %s)", m_dest.strAE.c_str(), code,
                         studies > 0 ? "it lists studies" : "no study listed"));
        m_owner.AddLogItem(Format("Receive DICOMweb Response: HTTP %d", code));
        m_owner.Notify(SEND_STATUS_OK);
        Kick();
        return;
    }
    FailTest(code == 0 ? TransportError(*reply)
                       : HttpRefusalText(m_dest.strAE, code,
                                         reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString()));
}

void StowLink::FailTest(const std::string& text)
{
    TellFailure(text);
    // As after a failed C-ECHO: retried on its own only when something waits for this archive.
    const bool retries = m_queue.CountToSend(m_nDest) > 0;
    const int delay = WaitBeforeRetry(0);
    m_owner.AttemptFailed(m_dest, text, retries ? delay : 0);
}

void StowLink::TellFailure(const std::string& text)
{
    SetStatus(text);
    m_owner.AddLogItem(text);
    m_owner.Notify(SEND_STATUS_FAILED);
}

void StowLink::OnRetryDue()
{
    m_timerRetry.stop();
    if (m_step != Step::RetryWait)
        return;
    m_step = Step::Idle;
    Kick();
}

void StowLink::Stop()
{
    m_timerRetry.stop();
    if (QNetworkReply* reply = m_pReply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    m_pReply = nullptr;
    m_job.reset();
    m_step = Step::Stopped;
}

void StowLink::CloseIdleConnection()
{
    if (m_step == Step::Idle || m_step == Step::RetryWait)
        m_network.clearConnectionCache();
}
