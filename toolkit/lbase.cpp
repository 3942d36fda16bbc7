#include "toolkit/lbase.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include "toolkit/lj2kcodec.h"
#include "toolkit/lmemory.h"

namespace {

std::mutex g_mutex;
int g_nKernel = 0, g_nDicom = 0, g_nNet = 0, g_nCodecs = 0, g_nJ2K = 0;
int g_nErrorListDepth = 0;

constexpr unsigned kKnownFlags =
    LBase::LIB_KERNEL | LBase::LIB_DICOM | LBase::LIB_NET | LBase::LIB_CODECS | LBase::LIB_J2K;

void RegisterCodecs() {
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();
}

// Every image brings blocks of tens of megabytes that are freed with it. glibc maps each block
// above 32 MB afresh and unmaps it when freed, and gives a freed heap top back at once: the next
// image then pays a page fault and a page clearing for every 4 KB, which costs more than reading
// the file. Blocks up to 128 MB stay in the heap, and up to 256 MB of free top is kept for them.
void KeepImageBlocksInTheHeap() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 << 20);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kFreeMemoryKept));
#endif
}

void UnregisterCodecs() {
    DcmRLEDecoderRegistration::cleanup();
    DJLSDecoderRegistration::cleanup();
    DJDecoderRegistration::cleanup();
}

}  // namespace

int LBase::LoadLibraries(unsigned flags) {
    if (flags & ~kKnownFlags)
        return 1;
    std::lock_guard<std::mutex> lock(g_mutex);
    if ((flags & LIB_KERNEL) && g_nKernel++ == 0) {
        OFLog::configure(OFLogger::OFF_LOG_LEVEL);  // library diagnostics would flood stderr
        KeepImageBlocksInTheHeap();
    }
    if (flags & LIB_DICOM) {
        if (!dcmDataDict.isDictionaryLoaded())
            return 2;
        ++g_nDicom;
    }
    if (flags & LIB_NET)
        ++g_nNet;
    if ((flags & LIB_CODECS) && g_nCodecs++ == 0)
        RegisterCodecs();
    if ((flags & LIB_J2K) && g_nJ2K++ == 0)
        J2KDecoderRegistration::registerCodecs();
    return 0;
}

int LBase::UnloadLibraries(unsigned flags) {
    if (flags & ~kKnownFlags)
        return 1;
    std::lock_guard<std::mutex> lock(g_mutex);
    if ((flags & LIB_J2K) && g_nJ2K > 0 && --g_nJ2K == 0)
        J2KDecoderRegistration::cleanup();
    if ((flags & LIB_CODECS) && g_nCodecs > 0 && --g_nCodecs == 0)
        UnregisterCodecs();
    if ((flags & LIB_NET) && g_nNet > 0)
        --g_nNet;
    if ((flags & LIB_DICOM) && g_nDicom > 0)
        --g_nDicom;
    if ((flags & LIB_KERNEL) && g_nKernel > 0)
        --g_nKernel;
    return 0;
}

void LBase::SetErrorListDepth(int depth) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nErrorListDepth = depth;
}

int LBase::GetErrorListDepth() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_nErrorListDepth;
}

bool LBase::CodecsLoaded() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_nCodecs > 0;
}

bool LBase::J2KLoaded() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_nJ2K > 0;
}
