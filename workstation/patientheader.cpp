#include "workstation/patientheader.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Family and given names first, the other parts after them, empty parts dropped.
std::string PersonName(const std::string& dicom)
{
    std::vector<std::string> parts(1);
    for (char c : dicom.substr(0, dicom.find('='))) {  // the alphabetic group only
        if (c == '^')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty())
            continue;
        if (!out.empty())
            out += i == 1 ? ", " : " ";
        out += parts[i];
    }
    return out;
}

std::string StudyDate(const std::string& da)
{
    const bool digits = da.size() == 8 && std::all_of(da.begin(), da.end(), [](unsigned char c) {
                            return std::isdigit(c) != 0;
                        });
    return digits ? da.substr(0, 4) + "-" + da.substr(4, 2) + "-" + da.substr(6, 2) : da;
}

}  // namespace

std::string PatientHeaderText(const std::string& patientName, const std::string& patientId,
                              const std::string& studyDate, int imageCount)
{
    const std::string name = PersonName(patientName);
    const std::string date = StudyDate(studyDate);
    return (name.empty() ? "No patient name" : name) + " · " +
           (patientId.empty() ? "no patient ID" : "ID " + patientId) + " · " +
           (date.empty() ? "no study date" : "study " + date) + " · " + ImageCount(imageCount);
}

std::string PatientWho(const std::string& patientName, const std::string& patientId)
{
    const std::string name = PersonName(patientName);
    const std::string id = patientId.empty() ? "no patient ID" : "ID " + patientId;
    return name.empty() ? id : name + ", " + id;
}

std::string ImageCount(int n)
{
    return std::to_string(n) + (n == 1 ? " image" : " images");
}
