#include "workstation/savedmark.h"

#include <vector>

#include "app/format.h"

void SavedMark::Saved(const std::string& path, const std::string& time)
{
    m_strPath = path;
    m_strTime = time;
    m_destinations.clear();
    m_nDestinationCount = 0;
    m_bDone = false;
}

void SavedMark::Report(const SendReport& r)
{
    // A destination that cannot be reached fails every image it has still to take, this one too.
    const bool ours = r.strFile == m_strPath || (r.strFile.empty() && r.kind == SendReport::Kind::Failed);
    if (!IsSaved() || !ours || r.kind == SendReport::Kind::Waiting)
        return;
    m_nDestinationCount = r.nDestCount;
    Destination& d = m_destinations[r.nDest];
    if (r.strFile.empty() && (d.state == State::Sent || d.state == State::Committed))
        return;
    d.strName = r.ArchiveName();
    switch (r.kind) {
    case SendReport::Kind::Sending: d.state = State::Sending; break;
    case SendReport::Kind::Sent: d.state = State::Sent; break;
    case SendReport::Kind::Committed: d.state = State::Committed; break;
    case SendReport::Kind::NotCommitted:
        d.state = State::NotCommitted;
        d.bRetried = r.nRetryMs > 0;
        break;
    case SendReport::Kind::Cancelled: d.state = State::Cancelled; break;
    default:
        d.state = State::Failed;
        d.bNoAnswer = r.nStatus < 0;
        d.bRetried = r.nRetryMs > 0;
        break;
    }
}

void SavedMark::Done(const std::string& path)
{
    if (IsSaved() && path == m_strPath)
        m_bDone = true;
}

void SavedMark::Clear() { Saved({}, {}); }

std::string SavedMark::Text() const
{
    if (!IsSaved())
        return {};
    std::vector<std::string> sent;
    std::vector<std::string> committed;
    std::vector<std::string> rest;
    for (const auto& [n, d] : m_destinations) {
        switch (d.state) {
        case State::Sent: sent.push_back(d.strName); break;
        case State::Committed:
            sent.push_back(d.strName);
            committed.push_back(d.strName);
            break;
        case State::NotCommitted:
            rest.push_back(d.strName + (d.bRetried ? " did not commit it, sending again"
                                                   : " does not commit it, kept in the outbox"));
            break;
        case State::Sending: rest.push_back("sending to " + d.strName + "\u2026"); break;
        case State::Cancelled: rest.push_back("sending to " + d.strName + " cancelled"); break;
        case State::Failed:
            rest.push_back(d.strName + (d.bNoAnswer ? " does not answer" : " refused it") +
                           (d.bRetried ? ", retrying" : ", not retried"));
            break;
        }
    }
    std::string text = "Saved " + m_strTime + " \u2014 ";
    const std::string committedBy = committed.empty() ? "" : ", committed by " + ListInWords(committed);
    if (m_bDone)
        return text + (sent.empty() ? "sent to every archive" : "sent to " + ListInWords(sent) + committedBy);
    if (sent.empty() && rest.empty())
        return text + "waiting to be sent";
    if (!sent.empty()) {
        std::string of;
        if (m_nDestinationCount > 1)
            of = " (" + std::to_string(sent.size()) + " of " + std::to_string(m_nDestinationCount) + ")";
        rest.insert(rest.begin(), "sent to " + ListInWords(sent) + of + committedBy);
    }
    for (size_t i = 0; i < rest.size(); ++i)
        text += (i > 0 ? "; " : "") + rest[i];
    return text;
}

std::string SavedMark::UnchangedText(const std::string& who) const
{
    return "Not saved: " + who + " is unchanged since its save at " + m_strTime;
}

std::string SavedMark::ClosedText(const std::string& who) const
{
    return "Closed " + who + "; its image saved at " + m_strTime +
           (m_bDone ? " is at every archive" : " is kept and still sent");
}
