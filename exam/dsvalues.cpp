#include "exam/dsvalues.h"

#include <cstdlib>

#include "toolkit/ldicomds.h"

namespace {

// No value an examination is grouped or shown by comes near this length. A longer one is a
// hostile object's: made text whole, megabytes of it would hold the event loop for seconds.
constexpr uint32_t kMaxValueBytes = 1024;

DicomElement* FindValue(LDicomDS& ds, uint32_t tag)
{
    DicomElement* element = ds.FindFirstElement(nullptr, tag);
    return element && element->GetLength() <= kMaxValueBytes ? element : nullptr;
}

}  // namespace

std::string ReadDsText(LDicomDS& ds, uint32_t tag)
{
    std::string text;
    if (DicomElement* element = FindValue(ds, tag))
        ds.GetConvertValue(element, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

bool ReadDsInt(LDicomDS& ds, uint32_t tag, int* value)
{
    DicomElement* element = FindValue(ds, tag);
    std::string text;
    if (!element || ds.GetConvertValue(element, text) != 0)
        return false;
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || v < -2147483647L || v > 2147483647L)
        return false;
    *value = static_cast<int>(v);
    return true;
}
