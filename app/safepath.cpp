#include "app/safepath.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace {

// File systems take 255 bytes per component; the rest leaves room for temporary suffixes and
// renumbering.
constexpr size_t MAX_COMPONENT = 200;

bool Unsafe(unsigned char c) { return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr; }

// Windows opens the device, not a file, for these names whatever the extension.
bool IsDeviceName(const std::string& name)
{
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::toupper(c); });
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::any_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return stem == d; }))
        return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

std::string SafePathComponent(const std::string& text)
{
    std::string s = text;
    for (char& c : s)
        if (Unsafe(static_cast<unsigned char>(c)))
            c = '_';
    for (size_t i = 0; i < s.size() && s[i] == ' '; ++i)
        s[i] = '_';
    for (size_t i = s.size(); i > 0 && s[i - 1] == ' '; --i)
        s[i - 1] = '_';
    if (s == "." || s == "..")
        s.assign(s.size(), '_');
    if (IsDeviceName(s))
        s.insert(s.begin(), '_');
    if (s.size() > MAX_COMPONENT) {
        static const std::string ext = ".dcm";
        const bool hasExt = s.compare(s.size() - ext.size(), ext.size(), ext) == 0;
        s = hasExt ? s.substr(0, MAX_COMPONENT - ext.size()) + ext : s.substr(0, MAX_COMPONENT);
    }
    return s;
}
