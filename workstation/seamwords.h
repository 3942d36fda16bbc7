#pragma once
// What the station says about the seams the operator has still to check: on the window, in the
// question before a save, and in the refusal of an unattended save.
#include <string>

class ExamSet;

// "Seam 2 is uncertain — check it", "Seams 1 and 2 are uncertain — check them"; in bands the
// automatic alignment's "No automatic alignment found — align by hand". "" when nothing is to
// be checked, or when no alignment was looked for.
std::string SeamStatusText(const ExamSet& exam);

// "Seam 2 was not checked. Save anyway?", "The images were not aligned. Save anyway?"; "" when
// the set saves without asking.
std::string UncheckedSaveQuestion(const ExamSet& exam);

// "Not saved: seam 2 of patient 12345 was not checked"; "" when nobody needs to be asked.
std::string UncheckedSaveRefusal(const ExamSet& exam);
