// The seams the operator has to check: their marks in the view, the jump to the next one at
// 1:1, the check view that checks them. The model keeps what is checked; the operator's moves
// reach it as edits through the view's layer model (workstation/examlayers.h).
#include "workstation/cplavexdlg.h"

#include <algorithm>

void CPlavexDlg::ShowSeamMarks()
{
    std::vector<SeamMark> marks;
    if (m_pExam) {
        const std::vector<int> unchecked = m_pExam->UncheckedSeams();
        const std::vector<ExamSeam>& seams = m_pExam->GetSeams();
        for (size_t k = 0; k < seams.size(); ++k) {
            const bool doubtful = std::find(unchecked.begin(), unchecked.end(), int(k) + 1) != unchecked.end();
            marks.push_back({seams[k].nUpperId, seams[k].nLowerId, doubtful});
        }
    }
    m_ctrlView->SetSeams(std::move(marks));
}

void CPlavexDlg::OnNextSeam()
{
    const int index = m_ctrlView->ShowNextSeam();
    if (index >= 0 && m_ctrlView->IsCheckView())
        CheckSeam(index);
}

void CPlavexDlg::OnCheckView()
{
    m_ctrlView->SetCheckView(!m_ctrlView->IsCheckView());
    const int index = m_ctrlView->GetSeamInSight();
    if (index >= 0 && m_ctrlView->IsCheckView())
        CheckSeam(index);
}

void CPlavexDlg::CheckSeam(int index)
{
    if (!m_pExam)
        return;
    m_pExam->MarkSeamChecked(index + 1);
    UpdateExamStatus();
}
