#pragma once
// The automatic alignment of an examination's images, in the model's terms.
#include <vector>

#include "exam/examset.h"

struct ExamArrangement {
    ExamProposal proposal;   // placements and seams by the input's index
    std::vector<int> order;  // input indices, top to bottom (meaningful when placed)
};

ExamArrangement ProposeExamArrangement(const std::vector<const ExamImage*>& images);
