// Arbitrary bytes as the data set of one captured object: the first byte picks the fragment size,
// the rest arrives in fragments of that size, then is named from its Patient ID and modality,
// converted and filed. Nothing may crash, leak or write outside the session's folder.
#include "app/settings.h"
#include "app/stationsettings.h"
#include "receive/cdicomnetclient.h"
#include "receive/cpdatacapture.h"
#include "receive/filing.h"
#include "receive/filingreport.h"
#include "toolkit/lbase.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string Folder()
{
    static const std::string dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("plavex-capture-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The station's own start-up quiets the library's logging; so does this.
    static const int started = LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_CODECS |
                                                    LBase::LIB_J2K);
    (void)started;
    if (size == 0)
        return 0;
    static const StationSettings settings = [] {
        const std::string path = Folder() + "/fuzz.ini";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fputs("[NameRule]\nFilename=16\nExamID=1\n", f);
            std::fclose(f);
        }
        StationSettings read;
        read.strIniPath = path;
        return read;
    }();
    FilingOptions options;
    options.strReceiveDir = Folder() + "/CR_1205";
    options.strIniPath = settings.strIniPath;
    {
        CDicomNetClient peer(settings);
        PDataCapture capture(peer);
        capture.BeginObject("1.2.840.10008.5.1.4.1.1.1", "1.2.3.4", "1.2.840.10008.1.2.1", options);
        const size_t piece = size_t(data[0]) * 64 + 1;
        size_t at = 1;
        do {
            const size_t n = std::min(piece, size - at);
            capture.OnDataFragment(data + at, n, at + n == size);
            at += n;
        } while (at < size);
        // Filed here, as the filing thread files it.
        CapturedObject object;
        FilingReport report;
        if (capture.TakeFinished(object))
            FileCapturedObject(object, report);
    }
    std::error_code ec;
    std::filesystem::remove_all(options.strReceiveDir, ec);
    return 0;
}
