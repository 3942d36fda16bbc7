#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QList>
#include <QSslError>
#include <QTimer>
#include <optional>
#include <string>

#include "send/destinationlink.h"
#include "send/sendqueue.h"
#include "send/stowanswer.h"
#include "send/stowsettings.h"

class QNetworkReply;
class QNetworkRequest;

// The connection to one DICOMweb archive: it posts that destination's jobs one at a time, oldest
// first, as STOW-RS requests (the image streamed from its file), and after a failed attempt waits
// on the same retry schedule as a DIMSE archive. Lives on the send thread, whose event loop
// drives its requests.
class StowLink : public QObject, public DestinationLink {
    Q_OBJECT
public:
    StowLink(const StationSettings& settings, int destination, SendLinkOwner& owner, SendQueue& queue);
    ~StowLink() override;

    int Destination() const override { return m_nDest; }
    const SendDestination& Current() const override { return m_dest; }
    bool Kick() override;
    // GET <URL>/studies?limit=1 with the credentials: it changes nothing at the archive.
    void TestConnection() override;
    void Stop() override;
    void CloseIdleConnection() override;
    bool IsRetryArmed() const override { return m_timerRetry.isActive(); }
    void OnRetryDue() override;

    // The multipart boundary of the requests: letters, digits and dashes only, so that the
    // Content-Type needs no quoting (Qt's own may hold characters that would).
    static QByteArray Boundary();

private:
    enum class Step { Idle, Storing, Testing, RetryWait, Stopped };

    // The request to <URL><path> with what every request carries: the credentials read now, the
    // trust for HTTPS, the time-out. False with the reason when the settings or files do not serve.
    bool Prepare(const std::string& path, QNetworkRequest& request, std::string& error);
    void Post(const SendJob& job, QNetworkRequest& request);
    void OnPostFinished();
    void OnTestFinished();
    // Why a request ended without an HTTP answer, in plain words.
    std::string TransportError(const QNetworkReply& reply) const;
    // The audit trail hears of an image the archive acknowledged.
    void AuditSent(const SendJob& job);
    void EndJob(const SendJob& job, const StowOutcome& outcome);
    // After a failed attempt: the delay of the schedule, or longer when the archive asked for it.
    int WaitBeforeRetry(int atLeastMs);
    void SetStatus(const std::string& text);
    // Status line, event tree and lamp.
    void TellFailure(const std::string& text);
    // A failed start-up check: reported as a failed attempt without a job.
    void FailTest(const std::string& text);
    QNetworkReply* TakeReply();

    const StationSettings& m_settings;
    int m_nDest;
    SendLinkOwner& m_owner;
    SendQueue& m_queue;
    SendDestination m_dest;
    StowSettings m_stow;
    Step m_step = Step::Idle;
    std::optional<SendJob> m_job;
    int m_nFailures = 0;
    QTimer m_timerRetry;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_pReply;
    QList<QSslError> m_tlsErrors;  // what the certificate check of the request in flight found
};
