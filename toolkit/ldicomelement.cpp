#include "toolkit/ldicomelement.h"

#include <cstring>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcvr.h>

#include "toolkit/ldicomdsimpl.h"

bool PixelDataEncapsulated(DcmPixelData* pixels) {
    E_TransferSyntax current = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    pixels->getCurrentRepresentationKey(current, parameter);
    return current != EXS_Unknown && DcmXfer(current).isEncapsulated();
}

uint16_t VRCodeOf(DcmEVR evr) {
    const char* name = DcmVR(evr).getValidVRName();
    if (!name || std::strlen(name) != 2)
        return 0;
    return MakeVR(name[0], name[1]);
}

DcmEVR EVROf(uint16_t code) {
    const char name[3] = {char(code >> 8), char(code & 0xFF), 0};
    const DcmVR vr(name);
    const DcmEVR evr = vr.getEVR();
    // The library falls back to UN for names it does not know: tell those apart.
    if (VRCodeOf(evr) != code)
        return EVR_UNKNOWN;
    return evr;
}

uint16_t DicomElement::GetVR() const {
    auto* e = static_cast<DcmElement*>(m_pObject);
    return VRCodeOf(e->getVR());
}

bool DicomElement::IsSequence() const { return static_cast<DcmElement*>(m_pObject)->ident() == EVR_SQ; }

uint32_t DicomElement::GetLength() const {
    auto* e = static_cast<DcmElement*>(m_pObject);
    if (e->ident() == EVR_SQ)
        return 0xFFFFFFFF;
    if (e->ident() == EVR_PixelData && PixelDataEncapsulated(static_cast<DcmPixelData*>(e)))
        return 0xFFFFFFFF;
    return e->getLength();
}
