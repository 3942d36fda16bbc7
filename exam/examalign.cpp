#include "exam/examalign.h"

#include "imaging/align.h"

ExamArrangement ProposeExamArrangement(const std::vector<const ExamImage*>& images)
{
    std::vector<AlignImage> plates;
    for (const ExamImage* image : images)
        plates.push_back({image->pixels.data(), image->info.nColumns, image->info.nRows});
    const ArrangementProposal found = ProposeArrangement(plates);

    ExamArrangement arrangement;
    arrangement.order = found.order;
    arrangement.proposal.bComputed = true;
    arrangement.proposal.bPlaced = found.bPlaced && found.order.size() == images.size();
    arrangement.proposal.bConfident = arrangement.proposal.bPlaced && found.bConfident;
    arrangement.proposal.dConfidence = found.dConfidence;
    if (arrangement.proposal.bPlaced)
        for (size_t k = 0; k < found.seams.size(); ++k)
            arrangement.proposal.seams.push_back({found.order[k], found.order[k + 1], found.seams[k].dScore,
                                                  found.seams[k].bConfident});
    for (size_t i = 0; i < images.size(); ++i)
        arrangement.proposal.placements.push_back(
            i < found.x.size() && i < found.y.size() ? ExamPlacement{found.x[i], found.y[i]} : ExamPlacement{});
    return arrangement;
}
