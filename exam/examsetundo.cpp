#include "exam/examset.h"

ExamSet::Arrangement ExamSet::CurrentArrangement() const
{
    return {m_placements, m_seams, m_seamChecked, m_bStacked};
}

void ExamSet::Restore(const Arrangement& arrangement)
{
    m_placements = arrangement.placements;
    m_seams = arrangement.seams;
    m_seamChecked = arrangement.checked;
    m_bStacked = arrangement.bStacked;
}

void ExamSet::RememberArrangement()
{
    m_undo.push_back(CurrentArrangement());
    m_redo.clear();
}

bool ExamSet::Step(std::vector<Arrangement>& from, std::vector<Arrangement>& to)
{
    const Arrangement now = CurrentArrangement();
    // An edit that moved nothing (a click on a layer) is not a step of its own.
    while (!from.empty() && from.back().SameLayout(now))
        from.pop_back();
    if (from.empty())
        return false;
    to.push_back(now);
    Restore(from.back());
    from.pop_back();
    return true;
}

bool ExamSet::UndoArrangement() { return Step(m_undo, m_redo); }

bool ExamSet::RedoArrangement() { return Step(m_redo, m_undo); }
