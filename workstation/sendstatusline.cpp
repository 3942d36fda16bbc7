#include "workstation/sendstatusline.h"

#include <cctype>

namespace {

std::string Images(int n)
{
    return std::to_string(n) + (n == 1 ? " image" : " images");
}

std::string OfCount(const SendReport& r)
{
    return r.nDestCount > 1 ? " (" + std::to_string(r.nDest) + " of " + std::to_string(r.nDestCount) + ")"
                            : std::string();
}

std::string Seconds(int ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

std::string Archive(const SendReport& r)
{
    return r.strAE.empty() ? r.strAddress : r.strAE;
}

// A failed attempt: who, what it means, what happens next.
std::string FailureText(const SendReport& r)
{
    std::string text = r.nStatus < 0 ? Archive(r) + " does not answer"
                                     : Archive(r) + " refused the image";
    if (!r.strText.empty() && r.nStatus >= 0)
        text += " (" + r.strText + ")";
    if (r.nRetryMs > 0)
        return text + " — retrying in " + Seconds(r.nRetryMs);
    return text + " — not retried; see the send window (" + r.strText + ")";
}

}  // namespace

std::string SendStatusLine::AfterSave(const std::string& rest) const
{
    if (!m_strPatient.empty())
        return "Saved " + m_strPatient + " — " + rest;
    std::string sentence = rest;
    if (!sentence.empty())
        sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence;
}

void SendStatusLine::Saved(const std::string& patient)
{
    m_strPatient = patient;
    m_strText = AfterSave("waiting to be sent");
}

void SendStatusLine::Status(int sendStatus, int stillToSend)
{
    m_nStatus = sendStatus;
    if (sendStatus == 4) {
        if (stillToSend > 0) {
            m_strText = "An image reached every archive; " + Images(stillToSend) + " still to send";
            return;
        }
        m_strText = "Sent to all archives";
        m_strPatient.clear();
        return;
    }
    if (m_bReports)
        return;  // the destination's own report says more
    switch (sendStatus) {
    case 1: m_strText = AfterSave("sending…"); break;
    case 2: m_strText = AfterSave("sent to an archive"); break;
    case 3: m_strText = AfterSave("an archive could not be reached; the station tries again"); break;
    default: break;
    }
}

void SendStatusLine::Report(const SendReport& r)
{
    m_bReports = true;
    m_nPendingAll = r.nPendingAll;
    switch (r.kind) {
    case SendReport::Kind::Waiting:
        m_strText = Images(r.nPending) + " waiting for " + Archive(r);
        break;
    case SendReport::Kind::Sending:
        m_strText = AfterSave("sending to " + Archive(r) + OfCount(r) + "…");
        break;
    case SendReport::Kind::Sent:
        m_strText = r.nPendingAll == 0 ? "Sent to all archives"
                                       : "Sent to " + Archive(r) + OfCount(r) + "; " +
                                             Images(r.nPendingAll) + " still to send";
        if (r.nPendingAll == 0)
            m_strPatient.clear();
        break;
    case SendReport::Kind::Committed:
        m_strText = r.nPendingAll == 0 ? "Committed by " + Archive(r) + OfCount(r)
                                       : "Committed by " + Archive(r) + OfCount(r) + "; " +
                                             Images(r.nPendingAll) + " still to send";
        break;
    case SendReport::Kind::NotCommitted:
        m_strText = r.strText + (r.nRetryMs > 0 ? " — sending it again in " + Seconds(r.nRetryMs)
                                                : " — the image stays in the outbox; see the send window");
        break;
    case SendReport::Kind::Failed:
        m_strText = FailureText(r);
        if (r.nPendingAll > 0)
            m_strText += " (" + Images(r.nPendingAll) + " waiting)";
        break;
    case SendReport::Kind::QueueNotice:
        m_strText = r.strText;
        break;
    case SendReport::Kind::Cancelled:
        m_strText = "Sending to " + Archive(r) + " cancelled in the send window";
        break;
    }
}

void SendStatusLine::Clear()
{
    if (m_nStatus == 0 && !m_bReports)
        m_strText.clear();
}

std::string SendStatusLine::LampTip() const
{
    std::string meaning;
    switch (m_nStatus) {
    case 1: meaning = "Grey: an image is on its way to the archives"; break;
    case 2: meaning = "Blue: the last image reached an archive"; break;
    case 3: meaning = "Orange: an archive could not take an image; the station tries again"; break;
    case 4: meaning = "Grey: every archive has every image"; break;
    default: meaning = "Grey: nothing sent yet"; break;
    }
    return m_strText.empty() ? meaning : meaning + "\n" + m_strText;
}
