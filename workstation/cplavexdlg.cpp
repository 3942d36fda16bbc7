// The main dialog's controls: made from template 102, bound to the dialog's flags, wired to
// their handlers, and sized to the screen when a set is shown.
#include "workstation/cplavexdlg.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "app/format.h"
#include "app/messagebox.h"
#include "app/retention.h"
#include "receive/cdicomnetserver.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/cstationmessageserver.h"
#include "workstation/patientheader.h"
#include "workstation/stationicons.h"
#include "workstation/stationkeys.h"

CPlavexDlg::CPlavexDlg(const StationSettings& settings, QWidget* parent) : QDialog(parent), m_audit(settings), m_settings(settings)
{
    m_hIcon = StationIcon(IDR_MAINFRAME);
    CreateControls();
    ConnectControls();
    Button(IDC_MATCHED_BRIGHTNESS)->setChecked(m_bMatchedBrightness != 0);
    OnMatchedBrightness();
    m_timerStartSender.setSingleShot(true);
    m_timerLoadDelay.setSingleShot(true);
    connect(&m_timerStartSender, &QTimer::timeout, this, [this] { OnTimer(TIMER_START_SENDER); });
    connect(&m_timerLoadDelay, &QTimer::timeout, this, [this] { OnTimer(TIMER_LOAD_DELAY); });
    m_timerRetention.setInterval(24 * 3600 * 1000);
    connect(&m_timerRetention, &QTimer::timeout, this, [this] { PurgeRetention(m_settings, RetentionDays(m_settings)); });
}

void CPlavexDlg::CreateControls()
{
    const DialogTemplate& t = DialogTemplate::Main();
    setWindowTitle(QString::fromUtf8(t.caption));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    for (const ControlTemplate& c : t.controls) {
        if (c.kind == ControlTemplate::ViewFrame) {
            m_ctrlView = new CPlavexCtrl(this);
            m_ctrlView->setObjectName(QString::number(c.id));
            m_ctrlView->SetOwner(this);
            // The right button there sets window and level; the About entry is the dialog's.
            m_ctrlView->setContextMenuPolicy(Qt::PreventContextMenu);
            continue;
        }
        // The keys belong to the view and the dialog: a clicked button must not take the
        // arrows or Space away from them.
        if (QWidget* w = DialogTemplate::CreateControl(c, this)) {
            w->setFocusPolicy(Qt::NoFocus);
            if (const std::string tip = ControlToolTip(c.id); !tip.empty())
                w->setToolTip(QString::fromStdString(tip));
        }
    }
    m_pLamp = findChild<QLabel*>(QString::number(IDC_LAMP));
    m_pPatient = findChild<QLabel*>(QString::number(IDC_PATIENT));
    m_pStatus = findChild<QLabel*>(QString::number(IDC_SEND_STATUS));
    m_pExamStatus = findChild<QLabel*>(QString::number(IDC_EXAM_STATUS));
    m_pList = findChild<QTableWidget*>(QString::number(IDC_LIST));
    m_nLampIcon = IDI_LAMP_GREY;  // nothing sent yet
    m_pLamp->setPixmap(StationIcon(m_nLampIcon).pixmap(25, 25));
    ShowStatusLine();
    LayOut(t.PixelSize());
    resize(t.PixelSize());
    setMinimumSize(t.PixelSize() * kMinLayoutScale);
}

void CPlavexDlg::ConnectControls()
{
    auto on = [this](int id, auto handler) {
        connect(Button(id), &QAbstractButton::clicked, this, handler);
    };
    on(IDC_UNDO, [this] {
        ClearImages(false);
        UpdateExamStatus();
    });
    on(IDC_MERGE, [this] { m_ctrlView->AlignByPoints(); });
    on(IDC_AUTO, [this] { OnAuto(); });
    on(IDC_SAVE, [this] { OnSave(); });
    on(IDOK, [this] { OnOK(); });
    on(IDC_LEFT, [this] { MoveSelectedLayer(-1, 0); });
    on(IDC_RIGHT, [this] { MoveSelectedLayer(1, 0); });
    on(IDC_UP, [this] { MoveSelectedLayer(0, -1); });
    on(IDC_DOWN, [this] { MoveSelectedLayer(0, 1); });
    on(IDC_LAYER1, [this] { OnLayerButton(0); });
    on(IDC_LAYER2, [this] { OnLayerButton(1); });
    on(IDC_LAYER3, [this] { OnLayerButton(2); });
    for (int id : {IDC_FINE_TUNING, IDC_FIX_HORIZONTAL, IDC_FIX_VERTICAL})
        on(id, [this] { UpdateData(true); });
    on(IDC_FIX_IMAGES, [this] { OnFixImages(); });
    on(IDC_MATCHED_BRIGHTNESS, [this] { OnMatchedBrightness(); });
    on(IDC_POINT1, [this] { OnSetPoint(0); });
    on(IDC_POINT2, [this] { OnSetPoint(1); });
    on(IDC_POINT3, [this] { OnSetPoint(2); });
}

QWidget* CPlavexDlg::GetDlgItem(int id) const
{
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QAbstractButton* CPlavexDlg::Button(int id) const
{
    return qobject_cast<QAbstractButton*>(GetDlgItem(id));
}

void CPlavexDlg::DoDataExchange(bool saveAndValidate)
{
    struct Binding {
        int id;
        int* flag;
    };
    const Binding bindings[] = {
        {IDC_FIX_VERTICAL, &m_bFixVertical}, {IDC_FIX_IMAGES, &m_bFixImages},
        {IDC_FINE_TUNING, &m_bFineTuning},   {IDC_FIX_HORIZONTAL, &m_bFixHorizontal},
        {IDC_POINT1, &m_bSetPoint[0]},       {IDC_POINT2, &m_bSetPoint[1]},
        {IDC_POINT3, &m_bSetPoint[2]},       {IDC_MATCHED_BRIGHTNESS, &m_bMatchedBrightness},
    };
    for (const Binding& b : bindings) {
        QAbstractButton* box = Button(b.id);
        if (saveAndValidate)
            *b.flag = box->isChecked() ? 1 : 0;
        else
            box->setChecked(*b.flag != 0);
    }
}

bool CPlavexDlg::UpdateData(bool saveAndValidate)
{
    DoDataExchange(saveAndValidate);
    return true;
}

void CPlavexDlg::OnOK()
{
    if (m_pExam && m_pExam->GetSaveCount() > 0) {
        CloseSavedExamination();
        return;
    }
    const std::string question = DiscardQuestion();
    if (question.empty() || !AskQuestion(question))
        return;
    ClearImages(true);
    ShowNextExamination();
}

void CPlavexDlg::CloseSavedExamination()
{
    if (const std::string question = DiscardQuestion(); !question.empty() && !AskQuestion(question))
        return;
    const ExamImageInfo& info = m_pExam->GetImage(0).info;
    const std::string closed = m_savedMark.ClosedText(PatientWho(info.strPatientName, info.strPatientID));
    EndShownExamination(ExamEnd::HandedOver);
    m_statusLine.Say(closed);
    ShowStatusLine();
    ShowNextExamination();
}

std::string CPlavexDlg::DiscardQuestion()
{
    if (!m_pExam || m_pExam->GetCount() == 0)
        return {};
    const ExamImageInfo& info = m_pExam->GetImage(0).info;
    if (m_pExam->GetSaveCount() > 0)
        return ShownUnchangedSinceSave()
                   ? std::string()
                   : Format("Close the examination of %s without saving the change made since its last save? "
                            "What was saved is kept and sent.",
                            PatientWho(info.strPatientName, info.strPatientID).c_str());
    return Format("Discard the examination of %s (%d images)?",
                  PatientWho(info.strPatientName, info.strPatientID).c_str(), m_pExam->GetCount());
}

// Enter would press the default button ("Cancel"): it never discards, and never ends the dialog.
void CPlavexDlg::accept() {}

int CPlavexDlg::GetSetPoint(int id) const { return id >= 0 && id < 3 ? m_bSetPoint[id] : 0; }

int CPlavexDlg::GetPointTaken(int id) const { return id >= 0 && id < 3 ? m_bPointTaken[id] : 0; }

void CPlavexDlg::SetPointTaken(int id, int taken)
{
    if (id >= 0 && id < 3)
        m_bPointTaken[id] = taken;
}

void CPlavexDlg::SelectLayerButton(int id)
{
    Button(IDC_LAYER1)->setChecked(id == 0);
    Button(IDC_LAYER2)->setChecked(id == 1);
    Button(IDC_LAYER3)->setChecked(id >= 2);
    UpdateData(false);
}

void CPlavexDlg::OnLayerButton(int id)
{
    m_ctrlView->SelectLayer(id);
    // A second press leaves its button lit; a button without a layer lights nothing new.
    SelectLayerButton(m_ctrlView->GetSelectedLayer());
}

void CPlavexDlg::MoveSelectedLayer(int dx, int dy)
{
    UpdateData(true);
    const int step = m_bFineTuning ? kFineStep : kArrowStep;
    m_ctrlView->MoveSelectedLayer(dx * step, dy * step);
}

void CPlavexDlg::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void CPlavexDlg::ResetOptions(int value)
{
    m_bFixHorizontal = m_bFixVertical = m_bFixImages = m_bFineTuning = value;
    for (int k = 0; k < 3; ++k)
        m_bSetPoint[k] = m_bPointTaken[k] = value;
}

void CPlavexDlg::OnFixImages()
{
    UpdateData(true);
    if (m_bFixImages != 0)
        return;
    for (int k = 0; k < 3; ++k) {
        m_bSetPoint[k] = m_bPointTaken[k] = 0;
        Button(IDC_POINT1 + k)->setChecked(false);
        m_ctrlView->ResetLayerPoint(k);
    }
}

void CPlavexDlg::OnMatchedBrightness()
{
    UpdateData(true);
    m_ctrlView->SetMatchedBrightness(m_bMatchedBrightness != 0);
}

void CPlavexDlg::OnSetPoint(int id)
{
    UpdateData(true);
    if (m_bSetPoint[id] != 0)
        return;
    m_bPointTaken[id] = 0;
    m_ctrlView->ResetLayerPoint(id);
}
