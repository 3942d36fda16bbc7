#include "send/stowanswer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "app/format.h"

namespace {

constexpr int kMaxRetryAfterMs = 15 * 60 * 1000;

// The items of a sequence attribute of a DICOM JSON data set.
QJsonArray Items(const QJsonObject& dataset, const char* tag) { return dataset.value(tag).toObject().value("Value").toArray(); }

QJsonValue FirstValue(const QJsonObject& item, const char* tag)
{
    const QJsonArray values = item.value(tag).toObject().value("Value").toArray();
    return values.isEmpty() ? QJsonValue() : values.first();
}

// The item of the sequence that names the instance, if any.
bool FindInstance(const QJsonObject& dataset, const char* sequence, const std::string& uid, QJsonObject& found)
{
    for (const QJsonValue& v : Items(dataset, sequence)) {
        const QJsonObject item = v.toObject();
        if (FirstValue(item, "00081155").toString().toStdString() == uid) {
            found = item;
            return true;
        }
    }
    return false;
}

std::string StatusWords(int status, const std::string& reason)
{
    return reason.empty() ? Format("HTTP %d", status) : Format("HTTP %d %s", status, reason.c_str());
}

} // namespace

std::string HttpRefusalText(const std::string& archive, int httpStatus, const std::string& reason)
{
    const char* a = archive.c_str();
    if (httpStatus == 401 || httpStatus == 403)
        return Format("%s refused the credentials (%d)", a, httpStatus);
    if (httpStatus == 408 || httpStatus == 429 || httpStatus >= 500)
        return Format("%s cannot take it now (%s)", a, StatusWords(httpStatus, reason).c_str());
    if (httpStatus >= 400)
        return Format("%s refused the request (%s)", a, StatusWords(httpStatus, reason).c_str());
    return Format("%s gave an answer the station does not expect (%s)", a, StatusWords(httpStatus, reason).c_str());
}

int RetryAfterMs(const QByteArray& value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return 0;
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    qint64 ms = 0;
    if (number)
        ms = seconds * 1000;
    else if (const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date); at.isValid())
        ms = QDateTime::currentDateTimeUtc().msecsTo(at);
    return static_cast<int>(std::clamp<qint64>(ms, 0, kMaxRetryAfterMs));
}

StowOutcome ReadStowAnswer(const StowAnswer& answer, const std::string& archive, const std::string& instanceUID)
{
    StowOutcome out;
    const int code = answer.nHttpStatus;
    // 409: some instances failed; the body says which, as with 200 and 202.
    if (code != 200 && code != 202 && code != 409) {
        out.strText = HttpRefusalText(archive, code, answer.strReason);
        if (code >= 400 && code < 500 && code != 401 && code != 403 && code != 408 && code != 429)
            out.state = JobState::Failed;
        else if (code == 408 || code == 429 || code >= 500)
            out.nRetryAfterMs = RetryAfterMs(answer.retryAfter);
        return out;
    }
    QJsonDocument doc = QJsonDocument::fromJson(answer.body);
    // One data set, or (as some archives send it) an array holding it.
    const QJsonObject dataset = doc.isArray() && !doc.array().isEmpty() ? doc.array().first().toObject() : doc.object();
    QJsonObject item;
    if (FindInstance(dataset, "00081199", instanceUID, item)) {
        const QJsonValue warning = FirstValue(item, "00081196");
        out.state = JobState::Sent;
        out.nStatus = warning.isDouble() ? warning.toInt() : 0;
        out.strText = out.nStatus == 0 ? std::string("Success") : Format("Stored with Warning Reason 0x%04X", out.nStatus);
    } else if (FindInstance(dataset, "00081198", instanceUID, item)) {
        const QJsonValue reason = FirstValue(item, "00081197");
        // As for a failure status of C-STORE: the image waits for the retry.
        out.nStatus = reason.isDouble() ? reason.toInt() : 0x0110;
        out.strText = Format("Failure Reason 0x%04X", out.nStatus);
    } else {
        out.strText = Format("%s answered %s without naming the image", archive.c_str(),
                             StatusWords(code, answer.strReason).c_str());
    }
    return out;
}
