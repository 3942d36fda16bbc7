#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/stationevents.h"
#include "audit/audittrail.h"
#include "view/cplavexctrl.h"
#include "exam/examinbox.h"
#include "exam/examset.h"
#include "workstation/examlayers.h"
#include "workstation/savedmark.h"
#include "workstation/sendstatusline.h"

class CDSendThread;
struct StationKey;
struct StationSettings;
class CDicomNetServer;
class StationMessageServer;
class QAbstractButton;
class QLabel;
class QTableWidget;

// The station's main window (template 102): the view with its layer buttons, point boxes, fix
// options, arrows, "Merge", "Auto", "Save", "Cancel" and the send lamp. It listens for images,
// shows one complete examination at a time (the others wait in arrival order), saves the
// stitched image and hands it to the send thread. The receiving and sending sides tell it what
// happens through StationEvents, which it hands to its endpoints and to the send thread.
class CPlavexDlg : public QDialog, public PlavexCtrlOwner, public StationEvents {
    Q_OBJECT
public:
    enum : int { TIMER_START_SENDER = 1, TIMER_LOAD_DELAY = 2, TIMER_RETENTION = 3 };
    // Below this the template's text would no longer be readable.
    static constexpr double kMinLayoutScale = 0.8;
    enum : int { kSenderStartMs = 10, kLoadDelayMs = 2000, kArrowStep = 10, kFineStep = 1, kSenderEndMs = 3000 };
    // Full-resolution pixels per pixel of the reduced pictures the whole view shows.
    static constexpr int kReduction = 5;

    // The station's settings outlive the dialog.
    explicit CPlavexDlg(const StationSettings& settings, QWidget* parent = nullptr);
    ~CPlavexDlg() override;

    // Runs OnInitDialog once, then the modal loop.
    int exec() override;

    bool OnInitDialog();
    void FindLocalAddresses();
    bool StartListening();
    // Every examination of the folder is complete as it stands; when none is shown, the first
    // one that can be stitched is.
    void LoadReceivedImages(const std::string& folder);
    // "Save": a set with a seam the operator has still to check is saved only when the operator
    // says so.
    void OnSave();
    // "Auto": the layers back at the alignment proposal.
    void OnAuto();
    // Ctrl+Z (redo false), Ctrl+Shift+Z and Ctrl+Y (redo true): the last edit of the arrangement.
    void OnUndoArrangement(bool redo);
    // Empties the view. deleteFiles: the shown examination is discarded (its own received files
    // go into retention); otherwise it waits again with its files.
    bool ClearImages(bool deleteFiles);
    // The shown examination's received files into retention, nothing else.
    void DeleteReceivedFiles();
    // The view lets go of the shown examination's layers, and its reduced pictures go.
    void FreeImageArrays();
    void ResetOptions(int value);
    bool ShowSendStatus(int status);
    // The handling of the station's window messages, whoever sent them.
    void WindowProc(int message, qintptr wParam, qintptr lParam, const std::string& text = {});
    // true: the boxes' states go into the flags; false: the flags tick or untick the boxes.
    bool UpdateData(bool saveAndValidate = true);
    // Command id 1 ("Cancel"): asks "Discard the examination of <patient> (<n> images)?" and
    // on Yes discards it; the dialog stays open. Enter never discards. A saved set is closed
    // instead, its saves untouched; asked first only when a correction would be lost.
    void OnOK();
    // The question OnOK asks for the shown examination ("" when none is shown, or when it is
    // saved and unchanged).
    std::string DiscardQuestion();
    // The About box, modal.
    void ShowAbout();
    // The help page (F1): every key and mouse action, and the version; modal.
    void ShowHelp();

    // PlavexCtrlOwner
    int GetFixHorizontal() const override { return m_bFixHorizontal; }
    int GetFixVertical() const override { return m_bFixVertical; }
    int GetFixImages() const override { return m_bFixImages; }
    int GetSetPoint(int id) const override;
    int GetPointTaken(int id) const override;
    void SetPointTaken(int id, int taken) override;
    void SelectLayerButton(int id) override;
    void SetTitle(const std::string& title) override;

    // One arrow press on the selected layer: one full-resolution pixel with "Fine tuning",
    // else ten.
    void MoveSelectedLayer(int dx, int dy);

    // StationEvents. The receiving side's status lines are answered 0 and otherwise ignored;
    // a released association is looked at once the peer's notification has returned.
    int OnReceiveNotify(const ReceiveNotifyInfo& info) override;
    void OnReceivingStarted() override;
    void OnReceivingEnded() override;
    void OnReceiveComplete(const std::string& strFolder, int nFileCount) override;
    void OnSendStatus(int status, const std::string& file) override;
    // One destination's outcome, into the status line and the lamp's tip.
    void OnSendReport(const SendReport& report) override;
    // While the disk is full the status line says so first; that room is back, once.
    void OnDiskRoom(bool bFull, const std::string& text) override;
    // The station's audit trail, when [AUDIT] names a collector.
    AuditSink* Audit() override { return m_audit.IsOn() ? &m_audit : nullptr; }

    // A control by its template id, null for an unknown id.
    QWidget* GetDlgItem(int id) const;
    CPlavexCtrl* GetView() const { return m_ctrlView; }
    // Resource number of the icon the lamp shows now.
    int GetLampIcon() const { return m_nLampIcon; }
    // SOP Instance UID of the last save (empty before one).
    const std::string& GetStitchedInstanceUID() const { return m_strStitchedUID; }
    // Path of the file the last save wrote, what the send thread was asked to send (empty before one).
    const std::string& GetSavedPath() const { return m_strSavedPath; }
    // The examination on screen, null when none is.
    ExamSet* GetExam() const { return m_pExam.get(); }
    // The same as the view reads it, with its reduced pictures; null when none is shown.
    const ExamLayers* GetLayerModel() const { return m_pLayers.get(); }
    // What the dialog tells the operator about alignment and waiting examinations.
    std::string GetExamStatusText() const;
    int GetAddressCount() const { return m_nAddressCount; }
    const std::vector<std::string>& GetAddresses() const { return m_arrAddresses; }
    bool IsTimerArmed(int timerId) const;
    // The scale of the template layout now in use (1 at the template size).
    double GetLayoutScale() const { return m_dLayoutScale; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void accept() override;
    void reject() override;
    void done(int result) override;

    // The send thread's end of the dialog: started 10 ms after opening, then posted to (when
    // started) until WM_STOP_SENDER has gone to it.
    virtual void StartSender();
    virtual void PostToSender(int message, std::string text);

private:
    // layout
    void CreateControls();
    void ConnectControls();
    void DoDataExchange(bool saveAndValidate);
    QAbstractButton* Button(int id) const;
    // Shown in front, as large as the screen allows up to the template size, frame and title bar
    // on screen (cplavexdlglayout.cpp): at start-up, and when a set arrives.
    void ShowLoaded();
    // The window moved and shrunk where its frame would leave the screen's free area; the first
    // time, placed in the middle of it.
    void KeepOnScreen();
    // Every control at its place in a client area of that size, the font with it.
    void LayOut(QSize client);

    // messages
    void OnTimer(int timerId);
    // What a key of the station's table does (workstation/stationkeys.h).
    void OnKey(const StationKey& key);
    void OnFixImages();
    // B or the box: matched brightness on or off, for the view only.
    void OnMatchedBrightness();
    void OnLayerButton(int id);
    void OnSetPoint(int id);
    void OnDestroy();
    // The status line's words on screen and on the lamp.
    void ShowStatusLine();
    // What Escape and the close button ask before the station stops.
    std::string CloseQuestion() const;

    // Posts to the send thread unless it has been told to stop.
    void PostIfRunning(int message, std::string text = {});
    // receive hookups
    void CloseServers();
    void StartMessageServer();

    // examinations
    // The receiving side released an association, or the delay passed: decide what is complete.
    void OnReceiveComplete();
    void OnLoadDelay();
    // Shows the first complete examination waiting, when none is shown.
    void ShowNextExamination();
    bool ShowExamination(std::unique_ptr<ExamSet> exam);
    // The saved image opens with the window the operator left on screen.
    void SaveShownWindow();
    // Saved, and nothing changed since, the window on screen included.
    bool ShownUnchangedSinceSave();
    // The shown examination leaves the screen: back to waiting, handed to the sender, or discarded.
    enum class ExamEnd { Wait, HandedOver, Discarded };
    void EndShownExamination(ExamEnd end);
    // An examination's own received files, and nothing else, into retention (those still there).
    void DiscardExamFiles(const std::vector<std::string>& files);
    // Layers, pictures and options gone; the files are not touched.
    void ClearView();
    // Every destination has the saved image at path (empty: the oldest one sent).
    void OnSavedImageDone(const std::string& path);
    // The status words and the view's seam marks, from the model.
    void UpdateExamStatus();
    // Cancel on a saved set: closed, what was saved left as it is.
    void CloseSavedExamination();

    // saving
    void SaveShownExamination();
    // The save another program asked for (2041): nobody is there to answer a question, so a set
    // with an unchecked seam is not saved.
    void OnRequestedSave();
    // Why that save is refused now ("" when it is not); said on standard error.
    std::string RefuseRequestedSave();
    // A save now would write the shown set's last saved image again: nothing is saved, and the
    // status line says why (also the returned reason; "" when the save may go ahead).
    std::string RefuseUnchangedSave();

    // seams (cplavexdlgseams.cpp)
    void ShowSeamMarks();
    // N: the next uncertain seam at 1:1; with the check view on, that checks it.
    void OnNextSeam();
    // D: the check view on or off; turned on at a seam N showed, that checks it.
    void OnCheckView();
    void CheckSeam(int index);

    // The shown examination and the view's reading of it; the view holds no copy.
    std::unique_ptr<ExamSet> m_pExam;
    std::unique_ptr<ExamLayers> m_pLayers;
    int m_bFineTuning = 0;
    int m_bFixHorizontal = 0;
    int m_bFixVertical = 0;
    int m_bFixImages = 0;
    int m_bMatchedBrightness = 1;  // the operator's choice, kept from one examination to the next
    int m_bSetPoint[3] = {0, 0, 0};
    int m_bPointTaken[3] = {0, 0, 0};

    // Before the endpoints: it outlives them and whatever their peers still tell it as they go.
    AuditTrail m_audit;
    int m_nAddressCount = 0;
    std::vector<std::string> m_arrAddresses;
    std::vector<std::unique_ptr<CDicomNetServer>> m_pServers;
    std::vector<std::unique_ptr<CDicomNetServer>> m_pTlsServers;  // [TLS] Port
    CPlavexCtrl* m_ctrlView = nullptr;
    QIcon m_hIcon;
    QLabel* m_pLamp = nullptr;
    QLabel* m_pPatient = nullptr;
    QLabel* m_pStatus = nullptr;
    SendStatusLine m_statusLine;
    std::string m_strDiskFull;  // what the status line says first while the disk is full
    QTableWidget* m_pList = nullptr;
    int m_nLampIcon = 0;
    QTimer m_timerStartSender;
    QTimer m_timerLoadDelay;
    QTimer m_timerRetention;  // once a day: retention folders past [RECEIVER] "KeepDays" go
    std::unique_ptr<StationMessageServer> m_pMessageServer;
    CDSendThread* m_pSendThread = nullptr;
    // Associations begun and not yet ended: while any is, nothing is loaded.
    int m_nReceiving = 0;
    std::string m_strStitchedUID;
    std::string m_strSavedPath;
    QLabel* m_pExamStatus = nullptr;
    const StationSettings& m_settings;
    ExamInbox m_inbox;
    // An examination whose saved images are still with the sender: its received files stay until
    // every one of them has reached every destination.
    struct SentExam {
        std::vector<std::string> files;
        std::vector<std::string> saves;
    };
    std::vector<SentExam> m_sentExams;
    SentExam m_shown;                     // the shown examination's files and saves
    SavedMark m_savedMark;                // the shown examination's last save and its way out
    std::vector<std::string> m_sendOrder;  // saved images not yet everywhere, in the order sent
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
    bool m_bSenderStarted = false;
    bool m_bSenderStopped = false;
    double m_dLayoutScale = 1.0;
};
