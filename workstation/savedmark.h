#pragma once
// The mark of the shown examination once it is saved: when its last save was made and how far
// that image has got, in the archives' names as the sending side reports them. Knows no widgets.
#include <map>
#include <string>

#include "app/sendreport.h"

class SavedMark {
public:
    // Saved as `path` at `time` ("10:42"); what was said of an earlier save no longer counts.
    void Saved(const std::string& path, const std::string& time);
    // One destination's outcome; one about another image changes nothing.
    void Report(const SendReport& report);
    // Every destination has the image at path.
    void Done(const std::string& path);
    void Clear();

    bool IsSaved() const { return !m_strPath.empty(); }
    // "Saved 10:42 — sent to ARCHIVE", "Saved 10:42 — sent to ARCHIVE (1 of 2); ARCHIVE2 does
    // not answer, retrying"; "" before a save.
    std::string Text() const;
    // For a Save that would write the last saved image again: "Not saved: <who> is unchanged
    // since its save at 10:42".
    std::string UnchangedText(const std::string& who) const;
    // For the saved set closed by Cancel: "Closed <who>; its image saved at 10:42 is kept and
    // still sent" (or "… is at every archive").
    std::string ClosedText(const std::string& who) const;

private:
    enum class State { Sending, Sent, Committed, NotCommitted, Failed, Cancelled };
    struct Destination {
        std::string strName;
        State state = State::Sending;
        bool bNoAnswer = false;  // Failed: nobody answered (else the archive refused)
        bool bRetried = false;   // Failed, NotCommitted: the sender tries again by itself
    };
    std::string m_strPath;
    std::string m_strTime;
    std::map<int, Destination> m_destinations;  // by n of [DSEND_n], as they reported
    int m_nDestinationCount = 0;  // [DSEND] "Cnt" as reported
    bool m_bDone = false;
};
