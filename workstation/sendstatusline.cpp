#include "workstation/sendstatusline.h"

#include "workstation/patientheader.h"

#include <cctype>

namespace {

std::string OfCount(const SendReport& r)
{
    return r.nDestCount > 1 ? " (" + std::to_string(r.nDest) + " of " + std::to_string(r.nDestCount) + ")"
                            : std::string();
}

std::string Seconds(int ms)
{
    return std::to_string((ms + 999) / 1000) + " s";
}

// A failed attempt: who, what it means, what happens next. A reason that names the archive (a
// DICOMweb archive's "ARCHIVE refused the credentials (401)") is said as it is.
std::string FailureText(const SendReport& r)
{
    const bool sentence = r.nStatus < 0 && r.strText.rfind(r.ArchiveName(), 0) == 0;
    std::string text = sentence        ? r.strText
                       : r.nStatus < 0 ? r.ArchiveName() + " does not answer"
                                       : r.ArchiveName() + " refused the image";
    if (!r.strText.empty() && r.nStatus >= 0)
        text += " (" + r.strText + ")";
    if (r.nRetryMs > 0)
        return text + " — retrying in " + Seconds(r.nRetryMs);
    return text + " — not retried; see the send window" + (sentence ? std::string() : " (" + r.strText + ")");
}

}  // namespace

SendStatusLine::SendStatusLine() { SayIdle(); }

void SendStatusLine::Say(std::string text, bool finished)
{
    m_strText = std::move(text);
    m_bIdle = false;
    m_bFinished = finished;
}

void SendStatusLine::SayIdle()
{
    m_strText = "Idle \u2014 nothing to send";
    m_bIdle = true;
    m_bFinished = false;
}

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
    Say(AfterSave("waiting to be sent"));
}

void SendStatusLine::Status(int sendStatus, int stillToSend)
{
    m_nStatus = sendStatus;
    if (sendStatus == 4) {
        if (stillToSend > 0) {
            Say("An image reached every archive; " + ImageCount(stillToSend) + " still to send");
            return;
        }
        Say("Sent to all archives", true);
        m_strPatient.clear();
        return;
    }
    if (m_bReports)
        return;  // the destination's own report says more
    // The sender's check of an archive at start-up is no image on its way.
    const bool nothingToSend = m_strPatient.empty() && stillToSend == 0;
    switch (sendStatus) {
    case 1: nothingToSend ? SayIdle() : Say(AfterSave("sending…")); break;
    case 2: nothingToSend ? SayIdle() : Say(AfterSave("sent to an archive")); break;
    case 3: Say(AfterSave("an archive could not be reached; the station tries again")); break;
    default: break;
    }
}

void SendStatusLine::Report(const SendReport& r)
{
    m_bReports = true;
    m_nPendingAll = r.nPendingAll;
    switch (r.kind) {
    case SendReport::Kind::Waiting:
        Say(ImageCount(r.nPending) + " waiting for " + r.ArchiveName());
        break;
    case SendReport::Kind::Sending:
        Say(AfterSave("sending to " + r.ArchiveName() + OfCount(r) + "…"));
        break;
    case SendReport::Kind::Sent:
        if (r.nPendingAll == 0) {
            Say("Sent to all archives", true);
            m_strPatient.clear();
        } else {
            Say("Sent to " + r.ArchiveName() + OfCount(r) + "; " + ImageCount(r.nPendingAll) + " still to send");
        }
        break;
    case SendReport::Kind::Committed:
        // Like "Sent to all archives": finished work once nothing is left to send.
        Say(r.nPendingAll == 0 ? "Committed by " + r.ArchiveName() + OfCount(r)
                               : "Committed by " + r.ArchiveName() + OfCount(r) + "; " +
                                     ImageCount(r.nPendingAll) + " still to send",
            r.nPendingAll == 0);
        break;
    case SendReport::Kind::NotCommitted:
        Say(r.strText + (r.nRetryMs > 0 ? " — sending it again in " + Seconds(r.nRetryMs)
                                        : " — the image stays in the outbox; see the send window"));
        break;
    case SendReport::Kind::Failed:
        Say(FailureText(r) + (r.nPendingAll > 0 ? " (" + ImageCount(r.nPendingAll) + " waiting)" : std::string()));
        break;
    case SendReport::Kind::QueueNotice:
        Say(r.strText);
        break;
    case SendReport::Kind::Cancelled:
        Say("Sending to " + r.ArchiveName() + " cancelled in the send window", true);
        break;
    }
}

void SendStatusLine::NextExamination(int stillToSend)
{
    if (m_bFinished && stillToSend == 0 && m_nPendingAll <= 0)
        SayIdle();
}

std::string SendStatusLine::LampTip() const
{
    std::string meaning;
    switch (m_nStatus) {
    case 1: meaning = m_bIdle ? "Grey: nothing to send" : "Grey: an image is on its way to the archives"; break;
    case 2: meaning = m_bIdle ? "Blue: an archive answered; nothing to send" : "Blue: the last image reached an archive"; break;
    case 3: meaning = "Orange: an archive could not take an image; the station tries again"; break;
    case 4: meaning = "Grey: every archive has every image"; break;
    default: meaning = "Grey: nothing sent yet"; break;
    }
    return m_bIdle ? meaning : meaning + "\n" + m_strText;
}
