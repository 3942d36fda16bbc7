// Arbitrary bytes as a stream of PDUs into one capture session: each PDU is a 2-byte length
// followed by that many bytes, a C-STORE command of the session's own making comes first so
// that data pieces are taken. Nothing may crash, leak or write outside the session's folder.
#include "receive/cpdatacapture.h"
#include "receive/icapturehost.h"
#include "toolkit/lbase.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class Host : public ICaptureHost {
public:
    int CaptureReceiveType() override { return 1; }
    std::string CaptureReceiveDir() override { return dir; }
    std::string CaptureTransferSyntax(uint8_t) override { return "1.2.840.10008.1.2.1"; }
    int CaptureNotify(const std::string&, int, uint32_t) override { return 0; }
    bool CaptureLogEnabled() override { return false; }
    void CaptureLog(const std::string&) override {}
    void CapturePauseReading(int) override {}
    std::string dir;
};

std::string Folder()
{
    static const std::string dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("plavex-capture-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return dir;
}

void Element(std::vector<uint8_t>& out, uint16_t element, const std::string& value)
{
    const uint8_t head[8] = {0, 0, uint8_t(element), uint8_t(element >> 8), uint8_t(value.size()), 0, 0, 0};
    out.insert(out.end(), head, head + 8);
    out.insert(out.end(), value.begin(), value.end());
}

// One P-DATA-TF PDU holding a whole C-STORE-RQ command on context 1.
std::vector<uint8_t> StoreCommandPdu()
{
    std::vector<uint8_t> command;
    Element(command, 0x0002, std::string("1.2.840.10008.5.1.4.1.1.1") + '\0');
    Element(command, 0x0100, std::string("\x01\x00", 2));
    Element(command, 0x0800, std::string("\x00\x00", 2));
    Element(command, 0x1000, "1.2.3.4");
    command.push_back(0);  // even length
    const uint32_t item = uint32_t(command.size() + 2), pdu = item + 4;
    std::vector<uint8_t> out{0x04, 0, uint8_t(pdu >> 24), uint8_t(pdu >> 16), uint8_t(pdu >> 8), uint8_t(pdu),
                             uint8_t(item >> 24), uint8_t(item >> 16), uint8_t(item >> 8), uint8_t(item), 1, 0x03};
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The station's own start-up quiets the library's logging; so does this.
    static const int started = LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_CODECS |
                                                    LBase::LIB_J2K);
    (void)started;
    Host host;
    host.dir = Folder();
    {
        CPDataCapture capture(host, host.dir + "/none.ini");
        static const std::vector<uint8_t> command = StoreCommandPdu();
        capture.OnReceive(0, 0x04, command.data(), uint32_t(command.size()));
        for (size_t at = 0; at + 2 <= size;) {
            const size_t n = std::min(size - at - 2, size_t(data[at] << 8 | data[at + 1]));
            std::vector<uint8_t> pdu(data + at + 2, data + at + 2 + n);
            if (!pdu.empty())
                pdu[0] = 0x04;
            capture.OnReceive(0, 0x04, pdu.data(), uint32_t(pdu.size()));
            at += 2 + n;
        }
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(host.dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
