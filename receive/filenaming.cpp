#include "receive/filenaming.h"

#include "app/cprofile.h"
#include "app/format.h"
#include "app/safepath.h"
#include "receive/elementtext.h"
#include "toolkit/ldicomds.h"

#include <cstdio>
#include <cstdlib>

const NameFieldKey g_nameFields[NAME_FIELD_COUNT] = {
    {"ExtraField", "", nullptr},
    {"PatientID", "0x00100020", nullptr},
    {"StudyDate", "0x00080020", nullptr},
    {"StudyTime", "0x00080030", nullptr},
    {"SeriesNumber", "0x00200011", "%03s"},
    {"ImageNumber", "0x00200013", "%04s"},
    {"Modality", "0x00080060", nullptr},
    {"ModifiedImageID", "0x00203402", nullptr},
    {"StudyInstanceUID", "0x0020000d", nullptr},
    {"AccessionNumber", "0x00080050", nullptr},
};

namespace {

int FieldOfRuleChar(char c) { return (c >= '0' && c <= '9') ? c - '0' : 0; }

long LeadingDigits(const std::string& s)
{
    long v = 0;
    for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

std::string CutText(const std::string& text, const std::string& left, const std::string& right)
{
    if (text.empty())
        return text;
    const long l = std::atol(left.c_str());
    const long r = std::atol(right.c_str());
    const long size = static_cast<long>(text.size());
    if (l < 0 || r < 0 || size <= l + r)
        return text;
    std::string result;
    if (l > 0 && r > 0)
        result = text.substr(l, size - l - r);
    else if (l > 0)
        result = text.substr(0, l);
    else if (r > 0)
        result = text.substr(size - r);
    else
        result = text;
    RemoveInvalidChars(result);
    return result;
}

uint32_t TagFromText(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string ComposeFileName(const NameFieldValues& values, const std::string& rule)
{
    std::string name;
    for (size_t i = 0; i < rule.size(); ++i) {
        name += values[FieldOfRuleChar(rule[i])];
        name += (i + 1 == rule.size()) ? ".dcm" : "_";
    }
    return name;
}

void ComposeSubfolder(const NameFieldValues& values, const std::string& rule, std::string& subfolder)
{
    for (char c : rule) {
        if (!subfolder.empty() && subfolder.back() != '_')
            subfolder += '_';
        subfolder += values[FieldOfRuleChar(c)];
    }
}

std::string RenumberFileName(const std::string& name)
{
    const size_t suffixLen = name.size() < 7 ? name.size() : 7;
    const std::string suffix = name.substr(name.size() - suffixLen);
    std::string rest = name.substr(0, name.size() - suffixLen);
    const size_t numberLen = rest.size() < 4 ? rest.size() : 4;
    const std::string digits = rest.substr(rest.size() - numberLen);
    rest.erase(rest.size() - numberLen);
    char number[24];
    std::snprintf(number, sizeof number, "%.4ld", LeadingDigits(digits) + 1);
    return rest + number + suffix;
}

std::string MakeFileName(const std::string& iniPath, LDicomDS& ds, std::string& subfolder)
{
    const CProfile ini(iniPath);
    std::string tags[NAME_FIELD_COUNT], lefts[NAME_FIELD_COUNT], rights[NAME_FIELD_COUNT];
    for (int i = 0; i < NAME_FIELD_COUNT; ++i) {
        const std::string key = g_nameFields[i].key;
        tags[i] = ini.GetString("TAG", key, g_nameFields[i].defaultTag);
        if (g_nameFields[i].format == nullptr) {
            lefts[i] = ini.GetString("TAG", key + " Left", "0");
            rights[i] = ini.GetString("TAG", key + " Right", "0");
        }
    }
    const std::string fileRule = ini.GetString("NameRule", "Filename", "");
    const std::string folderRule = ini.GetString("NameRule", "ExamID", "");

    NameFieldValues values;
    for (int i = 0; i < NAME_FIELD_COUNT; ++i) {
        const uint32_t tag = TagFromText(tags[i]);
        DicomElement* element = tag != 0 ? ds.FindFirstElement(nullptr, tag) : nullptr;
        if (element == nullptr || element->GetLength() == 0)
            continue;
        const std::string text = GetElementText(element, &ds);
        values[i] = g_nameFields[i].format ? Format(g_nameFields[i].format, text.c_str())
                                           : CutText(text, lefts[i], rights[i]);
    }
    std::string folder;
    ComposeSubfolder(values, folderRule, folder);
    subfolder += SafePathComponent(folder);
    return SafePathComponent(ComposeFileName(values, fileRule));
}
