#pragma once
// What the operator reads beside the lamp: the last thing the sending side did, in plain words,
// and what the lamp's colour means. Knows no widgets; the dialog shows the texts.
#include <string>

#include "app/sendreport.h"

class SendStatusLine {
public:
    SendStatusLine();
    // A saved image of `patient` was handed to the sender.
    void Saved(const std::string& patient);
    // The sending side's SEND_STATUS_* value (1 busy, 2 sent, 3 failed, 4 one image done
    // everywhere), and how many saved images are still to send after it.
    void Status(int sendStatus, int stillToSend = 0);
    // One destination's outcome.
    void Report(const SendReport& report);
    // Another examination is shown, with that many saved images still to send: a line about
    // finished work ("Sent to all archives") would be read as this one's, and gives way to the
    // idle line when nothing waits.
    void NextExamination(int stillToSend);
    // The line says `text` (the station's own word about a save, or the sending side's);
    // `finished`: work that is over, true only until another examination.
    void Say(std::string text, bool finished = false);

    // "Idle — nothing to send" while nothing is on its way.
    const std::string& Text() const { return m_strText; }
    // Images not yet at every archive as the sending side last counted them (-1 before it said).
    int PendingAll() const { return m_nPendingAll; }
    // The lamp's meaning, then the status line when it says more.
    std::string LampTip() const;

private:
    // "Saved <patient> — rest", or the rest as a sentence of its own.
    std::string AfterSave(const std::string& rest) const;
    void SayIdle();

    std::string m_strText;
    bool m_bIdle = true;
    bool m_bFinished = false;
    std::string m_strPatient;  // of the last saved image
    int m_nStatus = 0;         // last SEND_STATUS_* value, 0 before any
    bool m_bReports = false;   // the sending side reports per destination: its words win
    int m_nPendingAll = -1;
};
