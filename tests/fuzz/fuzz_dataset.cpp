// Arbitrary bytes as a received file, loaded the way the station loads a set: the elements before
// the pixels, as the inbox reads every file that arrives; the dataset, then the first frame of its pixel data in its own transfer syntax (JPEG, JPEG-LS, RLE and
// JPEG 2000 included), then every frame made native as the capture mode's conversion does.
#include "toolkit/lbase.h"
#include "toolkit/lbitmapbase.h"
#include "toolkit/ldicomds.h"

#include <unistd.h>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As the station starts its toolkit: dictionary, codecs, library diagnostics off.
    return LBase::LoadLibraries(LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_CODECS);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/plavex-dataset-fuzz-" + std::to_string(getpid()) + ".dcm";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    LDicomDS header;
    bool hasPixelData = false;
    header.LoadDSHeader(path, &hasPixelData);
    LDicomDS ds;
    if (ds.LoadDS(path, 0x200) == 0) {
        const DicomElement* pixelData = ds.FindFirstElement(nullptr, 0x7FE00010);
        if (pixelData) {
            const uint32_t frames = ds.GetImageCount(pixelData);
            LBitmapBase bitmap;
            ds.GetImage(pixelData, bitmap, 0, 0, LBitmapBase::ORDER_GRAY);
            if (frames > 1)
                ds.GetImage(pixelData, bitmap, frames - 1, 0, LBitmapBase::ORDER_GRAY);
        }
        ds.MakeNative();
    }
    unlink(path.c_str());
    return 0;
}
