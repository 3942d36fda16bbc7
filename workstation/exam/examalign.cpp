#include "workstation/exam/examalign.h"

ExamArrangement ProposeExamArrangement(const std::vector<const ExamImage*>& images)
{
    ExamArrangement arrangement;
    arrangement.proposal.bComputed = true;
    for (size_t i = 0; i < images.size(); ++i)
        arrangement.order.push_back(static_cast<int>(i));
    return arrangement;
}
