#pragma once

// Start and stop of the toolkit: codec registration and library logging.
// Each flag is counted: loading twice needs unloading twice before the codecs go.
class LBase {
public:
    enum : unsigned {
        LIB_KERNEL = 0x001,  // quiet library logging
        LIB_DICOM = 0x002,   // data dictionary present
        LIB_NET = 0x004,     // network: nothing to do on this side
        LIB_CODECS = 0x008,  // JPEG, JPEG-LS and RLE decoders
        LIB_J2K = 0x200,     // JPEG 2000 decoder
    };
    // Returns 0, or non-zero when a flag is unknown or its library cannot start.
    static int LoadLibraries(unsigned flags);
    static int UnloadLibraries(unsigned flags);
    // Kept for callers; library messages are silenced whatever the depth.
    static void SetErrorListDepth(int depth);
    static int GetErrorListDepth();
    // Whether the decoders of LIB_CODECS and LIB_J2K are registered now.
    static bool CodecsLoaded();
    static bool J2KLoaded();
};
