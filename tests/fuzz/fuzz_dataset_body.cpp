// Arbitrary bytes as a dataset body: the first byte picks the transfer syntax, the rest is
// read, its frame 0 decoded and the body written again. Nothing may crash, hang or touch
// memory outside its buffers, whatever the lengths, nesting or compressed frames say.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/lbase.h"
#include "toolkit/lbitmapbase.h"
#include "toolkit/ldicomds.h"

namespace {

const char* const kSyntaxes[] = {
    "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80",
    "1.2.840.10008.1.2.5",    "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_CODECS |
                                                    LBase::LIB_J2K);
    (void)started;
    if (size < 1)
        return 0;
    const char* syntax = kSyntaxes[data[0] % (sizeof kSyntaxes / sizeof kSyntaxes[0])];
    LDicomDS ds;
    if (ds.ReadDataSet(data + 1, size - 1, syntax) != 0)
        return 0;
    if (DicomElement* pixels = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA)) {
        LBitmapBase bitmap;
        ds.GetImage(pixels, bitmap);
    }
    std::vector<unsigned char> out;
    ds.WriteDataSet(out, syntax);
    return 0;
}
