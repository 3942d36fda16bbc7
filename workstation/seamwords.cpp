#include "workstation/seamwords.h"

#include <vector>

#include "app/format.h"
#include "exam/examset.h"

namespace {

constexpr const char* kNoAlignment = "No automatic alignment found \u2014 align by hand";

// "2", "1 and 2", "1, 2 and 3"
std::string NumberList(const std::vector<int>& numbers)
{
    std::vector<std::string> words;
    for (int n : numbers)
        words.push_back(std::to_string(n));
    return ListInWords(words);
}

// "Seam 2" or "Seams 1 and 2"; `lower` starts it in lower case.
std::string SeamNames(const std::vector<int>& numbers, bool lower = false)
{
    return std::string(lower ? "s" : "S") + (numbers.size() == 1 ? "eam " : "eams ") + NumberList(numbers);
}

// Bands nobody has moved: not one seam was placed, by the alignment or by hand.
bool NotAligned(const ExamSet& exam)
{
    return exam.IsStacked() && exam.UncheckedSeams().size() == exam.GetSeams().size();
}

std::string Patient(const ExamSet& exam)
{
    return exam.GetPatientID().empty() ? "the examination without patient ID" : "patient " + exam.GetPatientID();
}

}  // namespace

std::string SeamStatusText(const ExamSet& exam)
{
    const std::vector<int> unchecked = exam.UncheckedSeams();
    if (!exam.GetProposal().bComputed || unchecked.empty())
        return {};
    if (NotAligned(exam))
        return kNoAlignment;
    // Bands the operator has begun to align: nothing there was ever uncertain, only not done.
    if (exam.IsStacked())
        return SeamNames(unchecked) + (unchecked.size() == 1 ? " is not aligned yet \u2014 align it by hand"
                                                              : " are not aligned yet \u2014 align them by hand");
    return SeamNames(unchecked) + (unchecked.size() == 1 ? " is uncertain \u2014 check it"
                                                          : " are uncertain \u2014 check them");
}

std::string UncheckedSaveQuestion(const ExamSet& exam)
{
    const std::vector<int> unchecked = exam.UncheckedSeams();
    if (unchecked.empty())
        return {};
    if (NotAligned(exam))
        return "The images were not aligned. Save anyway?";
    return SeamNames(unchecked) + (unchecked.size() == 1 ? " was" : " were") + " not checked. Save anyway?";
}

std::string UncheckedSaveRefusal(const ExamSet& exam)
{
    const std::vector<int> unchecked = exam.UncheckedSeams();
    if (unchecked.empty())
        return {};
    if (NotAligned(exam))
        return "Not saved: the images of " + Patient(exam) + " were not aligned";
    return "Not saved: " + SeamNames(unchecked, true) + " of " + Patient(exam) +
           (unchecked.size() == 1 ? " was" : " were") + " not checked";
}
