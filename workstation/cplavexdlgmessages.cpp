// The main dialog's window messages, timers, keys, help page, About box, status lamp and shutdown.
#include "workstation/cplavexdlg.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include <algorithm>

#include "app/messagebox.h"
#include "app/messages.h"
#include "app/settings.h"
#include "toolkit/ldicomds.h"
#include "workstation/caboutdlg.h"
#include "workstation/chelpdlg.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/stationicons.h"
#include "workstation/stationkeys.h"

bool CPlavexDlg::event(QEvent* e)
{
    const int type = static_cast<int>(e->type());
    if (type >= WM_RECEIVE_NOTIFY && type <= WM_REQUEST_SAVE) {
        if (auto* m = dynamic_cast<MessageEvent*>(e)) {
            WindowProc(m->Message(), m->m_wParam, m->m_lParam, m->m_strText);
            return true;
        }
    }
    return QDialog::event(e);
}

void CPlavexDlg::WindowProc(int message, qintptr wParam, qintptr, const std::string& text)
{
    switch (message) {
    case WM_RECEIVE_NOTIFY:
        break;  // progress lines of the receiving side: answered and ignored
    case WM_RECEIVE_COMPLETE:
        OnReceiveComplete();
        break;
    case WM_REQUEST_SHOW_SENDER:
        PostIfRunning(WM_SHOW_SENDER);
        break;
    case WM_SEND_STATUS:
        OnSendStatus(static_cast<int>(wParam), text);
        break;
    case WM_SEND_FILE:
        PostIfRunning(WM_SEND_FILE);  // from another program: no path of ours to send
        break;
    case WM_STOP_SENDER:
        PostIfRunning(WM_STOP_SENDER);
        m_bSenderStopped = true;
        break;
    case WM_REQUEST_SAVE:
        OnRequestedSave();
        break;
    default:
        break;
    }
}

bool CPlavexDlg::IsTimerArmed(int timerId) const
{
    if (timerId == TIMER_START_SENDER)
        return m_timerStartSender.isActive();
    if (timerId == TIMER_LOAD_DELAY)
        return m_timerLoadDelay.isActive();
    if (timerId == TIMER_RETENTION)
        return m_timerRetention.isActive();
    return false;
}

void CPlavexDlg::OnTimer(int timerId)
{
    if (timerId == TIMER_START_SENDER) {
        m_timerStartSender.stop();
        StartSender();
    } else if (timerId == TIMER_LOAD_DELAY) {
        m_timerLoadDelay.stop();
        OnLoadDelay();
    }
}

bool CPlavexDlg::ShowSendStatus(int status)
{
    switch (status) {
    case SEND_STATUS_OK:
        m_nLampIcon = IDI_LAMP_BLUE;
        break;
    case SEND_STATUS_FAILED:
        m_nLampIcon = IDI_LAMP_ORANGE;
        break;
    default:
        m_nLampIcon = IDI_LAMP_GREY;
        break;
    }
    m_pLamp->setPixmap(StationIcon(m_nLampIcon).pixmap(25, 25));
    m_pLamp->update();
    m_statusLine.Status(status, static_cast<int>(m_sendOrder.size()));
    ShowStatusLine();
    return true;
}

void CPlavexDlg::OnSendStatus(int status, const std::string& file)
{
    // The status line counts what is still to send once the image is off the list.
    if (status == SEND_STATUS_DONE)
        OnSavedImageDone(file);
    ShowSendStatus(status);
}

void CPlavexDlg::OnSendReport(const SendReport& report)
{
    m_statusLine.Report(report);
    ShowStatusLine();
    m_savedMark.Report(report);
    if (m_savedMark.IsSaved())
        UpdateExamStatus();
}

void CPlavexDlg::OnDiskRoom(bool bFull, const std::string& text)
{
    m_strDiskFull = bFull ? text : std::string();
    m_pStatus->setText(QString::fromStdString(text));
}

void CPlavexDlg::ShowStatusLine()
{
    std::string line = m_statusLine.Text();
    if (!m_strDiskFull.empty())
        line = line.empty() ? m_strDiskFull : m_strDiskFull + " — " + line;
    m_pStatus->setText(QString::fromStdString(line));
    m_pLamp->setToolTip(QString::fromStdString(m_statusLine.LampTip()));
}

void CPlavexDlg::keyPressEvent(QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter))
        return;  // never a discard by a stray key
    if (const StationKey* key = FindStationKey(e->keyCombination())) {
        OnKey(*key);
        return;
    }
    QDialog::keyPressEvent(e);
}

void CPlavexDlg::OnKey(const StationKey& key)
{
    switch (key.command) {
    case StationCommand::Click:
        // As the operator's click would: nothing for a control that is hidden or off.
        if (QAbstractButton* b = Button(key.controlId); b && b->isVisibleTo(this))
            b->click();
        break;
    case StationCommand::Fit: m_ctrlView->Fit(); break;
    case StationCommand::NextSeam: OnNextSeam(); break;
    case StationCommand::CheckView: OnCheckView(); break;
    case StationCommand::Undo: OnUndoArrangement(false); break;
    case StationCommand::Redo: OnUndoArrangement(true); break;
    case StationCommand::Help: ShowHelp(); break;
    case StationCommand::Close: reject(); break;
    }
}

std::string CPlavexDlg::CloseQuestion() const
{
    std::string text = "Stop receiving images and close the station?";
    // The sender's own count includes what a previous run left in the queue.
    const size_t waiting = std::max(m_sendOrder.size(), size_t(std::max(0, m_statusLine.PendingAll())));
    if (waiting > 0)
        text += "\n" + std::to_string(waiting) + (waiting == 1 ? " saved image is" : " saved images are") +
                " still waiting to be sent; they are sent when the station starts again.";
    return text;
}

void CPlavexDlg::reject()
{
    // Escape and the window's close button both end here: the station stops receiving only
    // when the operator says so.
    if (AskQuestion(CloseQuestion()))
        QDialog::reject();
}

void CPlavexDlg::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Keys and mouse...\tF1"), this, &CPlavexDlg::ShowHelp);
    menu.addAction(QStringLiteral("&About Plavex..."), this, &CPlavexDlg::ShowAbout);
    menu.exec(e->globalPos());
}

void CPlavexDlg::ShowAbout()
{
    AboutDialog about(this);
    about.exec();
}

void CPlavexDlg::ShowHelp()
{
    HelpDialog help(this);
    help.exec();
}

void CPlavexDlg::done(int result)
{
    OnDestroy();
    QDialog::done(result);
}

void CPlavexDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    m_timerStartSender.stop();
    m_timerLoadDelay.stop();
    m_timerRetention.stop();
    FreeImageArrays();
    m_pExam.reset();
    WindowProc(WM_STOP_SENDER, 0, 0);  // the dialog does not wait for the thread
    CloseServers();
}
