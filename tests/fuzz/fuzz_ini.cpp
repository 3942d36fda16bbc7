// Arbitrary bytes as the settings file: every read the station makes at start-up and per peer
// must return within the value cap, and a write reported done must read back.
#include "app/cprofile.h"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Path()
{
    static const std::string path = "/tmp/plavex-ini-fuzz-" + std::to_string(getpid()) + ".ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Path();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    CProfile ini(path);
    static const char* const kKeys[][2] = {
        {"RECEIVER", "LocalAE"}, {"RECEIVER", "LocalPort"}, {"RECEIVER", "SavePath"}, {"TRANSYNTAX", "Syntax"},
        {"CONTROL", "Receive Type"}, {"NameRule", "Filename"}, {"DSEND", "Cnt"}, {"DSEND_1", "ServerIP"}};
    for (const auto& key : kKeys) {
        if (ini.GetString(key[0], key[1], "").size() > CProfile::kMaxValue)
            std::abort();
        ini.GetInt(key[0], key[1], 7);
    }
    // The section and key names taken from the input itself reach the odd corners of the parser.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\n');
    const std::string section = text.substr(0, std::min<size_t>(cut, 40));
    ini.GetString(section, section, "x");
    // A write reported done must read back.
    if (ini.WriteString("RECEIVER", "LocalPort", "104") && ini.GetInt("RECEIVER", "LocalPort", 0) != 104)
        std::abort();
    unlink(path.c_str());
    return 0;
}
