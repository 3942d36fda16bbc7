#pragma once

// Inside of LDicomDS, shared by its source files; not for callers.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include "toolkit/ldicomds.h"

// SaveDS fills group 0002 itself and writes it as it stands (an update would replace a template's
// implementation UID with DCMTK's): nothing to check then, and no warning on every save.
class KeptMetaFileFormat : public DcmFileFormat {
public:
    OFCondition validateMetaInfo(const E_TransferSyntax xfer, const E_FileWriteMode mode) override
    {
        if (mode != EWM_dontUpdateMeta)
            return DcmFileFormat::validateMetaInfo(xfer, mode);
        return getMetaInfo() && getDataset() ? EC_Normal : EC_CorruptedData;
    }
};

// The library's syntax for a transfer syntax UID as it may stand in a file (padded); EXS_Unknown
// for one it does not know.
inline E_TransferSyntax XferOf(const std::string& uid)
{
    std::string clean = uid;
    while (!clean.empty() && (clean.back() == '\0' || clean.back() == ' '))
        clean.pop_back();
    if (clean.empty())
        return EXS_Unknown;
    return DcmXfer(clean.c_str()).getXfer();
}

struct LDicomDS::Impl {
    std::unique_ptr<DcmFileFormat> file = std::make_unique<KeptMetaFileFormat>();
    // The transfer syntax the body is in ("as loaded").
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    std::map<DcmElement*, std::unique_ptr<DicomElement>> handles;
    // Every value not yet loaded lies in bytes the dataset itself holds: a save need not load
    // them first to be sure they can still be read.
    bool bValuesHeld = false;
    // The top-level Pixel Data of a body read from held bytes, and where its value lies in them:
    // while that element is as it was read, a save writes the value from there.
    struct HeldPixels {
        const DcmElement* element = nullptr;
        std::weak_ptr<const std::vector<unsigned char>> bytes;
        size_t offset = 0;
        uint32_t length = 0;
        E_TransferSyntax readXfer = EXS_Unknown;
    } heldPixels;

    DcmDataset* Body() const { return file->getDataset(); }
    DcmMetaInfo* Meta() const { return file->getMetaInfo(); }
    DcmItem* Holder(uint32_t tag) const;
    DicomElement* Handle(DcmElement* element);
    void Forget(DcmElement* element) { handles.erase(element); }
    // The body is being replaced: its handles and its held pixel value go.
    void ForgetAll() {
        handles.clear();
        heldPixels = HeldPixels();
    }
    // Makes xfer the body's syntax and, when present, (0002,0010) follow it.
    void SetXfer(E_TransferSyntax syntax);
    // The syntax SaveDS writes with these options, once the body is in it; a DS_ code.
    int ChooseSaveXfer(unsigned flags, E_TransferSyntax& syntax);
    // What every save does before it writes: the syntax chosen, every value readable, and the
    // meta information filled and made to name that syntax and the instance; a DS_ code.
    int PrepareSave(unsigned flags, E_TransferSyntax& syntax);
};

// The library's element behind a handle.
inline DcmElement* ElementOf(const DicomElement* element);

// Maps an element handle to its library element; friend access goes through LDicomDS.
struct DicomElementAccess {
    static DcmElement* Get(const DicomElement* element);
    static DicomElement* Make(uint32_t tag, DcmElement* element);
};

inline DcmElement* ElementOf(const DicomElement* element) { return DicomElementAccess::Get(element); }

// Registers the decoders once when nobody has started the toolkit.
void EnsureDecoders();

class DcmPixelData;
// Whether the pixel data's current form is a compressed one.
bool PixelDataEncapsulated(DcmPixelData* pixels);

// The two letters of our VR code, and back.
uint16_t VRCodeOf(DcmEVR evr);
DcmEVR EVROf(uint16_t code);
