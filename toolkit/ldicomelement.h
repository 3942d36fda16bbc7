#pragma once

#include <cstdint>

// Tags as 32-bit numbers: group in the high half.
constexpr uint32_t MakeTag(uint16_t group, uint16_t element) {
    return (uint32_t(group) << 16) | element;
}
constexpr uint16_t TagGroup(uint32_t tag) { return uint16_t(tag >> 16); }
constexpr uint16_t TagElement(uint32_t tag) { return uint16_t(tag & 0xFFFF); }

// A VR is its two letters as a 16-bit number, first letter high ("AE" is 0x4145).
constexpr uint16_t MakeVR(char a, char b) {
    return uint16_t((uint16_t(uint8_t(a)) << 8) | uint8_t(b));
}

enum : uint16_t {
    VR_AE = MakeVR('A', 'E'), VR_AS = MakeVR('A', 'S'), VR_AT = MakeVR('A', 'T'),
    VR_CS = MakeVR('C', 'S'), VR_DA = MakeVR('D', 'A'), VR_DS = MakeVR('D', 'S'),
    VR_DT = MakeVR('D', 'T'), VR_FD = MakeVR('F', 'D'), VR_FL = MakeVR('F', 'L'),
    VR_IS = MakeVR('I', 'S'), VR_LO = MakeVR('L', 'O'), VR_LT = MakeVR('L', 'T'),
    VR_OB = MakeVR('O', 'B'), VR_OD = MakeVR('O', 'D'), VR_OF = MakeVR('O', 'F'),
    VR_OL = MakeVR('O', 'L'), VR_OV = MakeVR('O', 'V'), VR_OW = MakeVR('O', 'W'),
    VR_PN = MakeVR('P', 'N'), VR_SH = MakeVR('S', 'H'), VR_SL = MakeVR('S', 'L'),
    VR_SQ = MakeVR('S', 'Q'), VR_SS = MakeVR('S', 'S'), VR_ST = MakeVR('S', 'T'),
    VR_SV = MakeVR('S', 'V'), VR_TM = MakeVR('T', 'M'), VR_UC = MakeVR('U', 'C'),
    VR_UI = MakeVR('U', 'I'), VR_UL = MakeVR('U', 'L'), VR_UN = MakeVR('U', 'N'),
    VR_UR = MakeVR('U', 'R'), VR_US = MakeVR('U', 'S'), VR_UT = MakeVR('U', 'T'),
    VR_UV = MakeVR('U', 'V'),
};

// Tags the station reads or writes by name.
enum : uint32_t {
    TAG_FILE_META_INFORMATION_VERSION = MakeTag(0x0002, 0x0001),
    TAG_MEDIA_STORAGE_SOP_CLASS_UID = MakeTag(0x0002, 0x0002),
    TAG_MEDIA_STORAGE_SOP_INSTANCE_UID = MakeTag(0x0002, 0x0003),
    TAG_TRANSFER_SYNTAX_UID = MakeTag(0x0002, 0x0010),
    TAG_IMPLEMENTATION_CLASS_UID = MakeTag(0x0002, 0x0012),
    TAG_IMPLEMENTATION_VERSION_NAME = MakeTag(0x0002, 0x0013),
    TAG_IMAGE_TYPE = MakeTag(0x0008, 0x0008),
    TAG_SOP_CLASS_UID = MakeTag(0x0008, 0x0016),
    TAG_SOP_INSTANCE_UID = MakeTag(0x0008, 0x0018),
    TAG_STUDY_DATE = MakeTag(0x0008, 0x0020),
    TAG_SERIES_DATE = MakeTag(0x0008, 0x0021),
    TAG_ACQUISITION_DATE = MakeTag(0x0008, 0x0022),
    TAG_CONTENT_DATE = MakeTag(0x0008, 0x0023),
    TAG_SERIES_TIME = MakeTag(0x0008, 0x0031),
    TAG_ACQUISITION_TIME = MakeTag(0x0008, 0x0032),
    TAG_CONTENT_TIME = MakeTag(0x0008, 0x0033),
    TAG_MODALITY = MakeTag(0x0008, 0x0060),
    TAG_MANUFACTURER = MakeTag(0x0008, 0x0070),
    TAG_CODE_VALUE = MakeTag(0x0008, 0x0100),
    TAG_CODING_SCHEME_DESIGNATOR = MakeTag(0x0008, 0x0102),
    TAG_CODE_MEANING = MakeTag(0x0008, 0x0104),
    TAG_SERIES_DESCRIPTION = MakeTag(0x0008, 0x103E),
    TAG_REFERENCED_SOP_CLASS_UID = MakeTag(0x0008, 0x1150),
    TAG_REFERENCED_SOP_INSTANCE_UID = MakeTag(0x0008, 0x1155),
    TAG_DERIVATION_DESCRIPTION = MakeTag(0x0008, 0x2111),
    TAG_SOURCE_IMAGE_SEQUENCE = MakeTag(0x0008, 0x2112),
    TAG_DERIVATION_CODE_SEQUENCE = MakeTag(0x0008, 0x9215),
    TAG_PATIENT_NAME = MakeTag(0x0010, 0x0010),
    TAG_PATIENT_ID = MakeTag(0x0010, 0x0020),
    TAG_STUDY_INSTANCE_UID = MakeTag(0x0020, 0x000D),
    TAG_SERIES_INSTANCE_UID = MakeTag(0x0020, 0x000E),
    TAG_SERIES_NUMBER = MakeTag(0x0020, 0x0011),
    TAG_INSTANCE_NUMBER = MakeTag(0x0020, 0x0013),
    TAG_SAMPLES_PER_PIXEL = MakeTag(0x0028, 0x0002),
    TAG_PHOTOMETRIC_INTERPRETATION = MakeTag(0x0028, 0x0004),
    TAG_NUMBER_OF_FRAMES = MakeTag(0x0028, 0x0008),
    TAG_ROWS = MakeTag(0x0028, 0x0010),
    TAG_COLUMNS = MakeTag(0x0028, 0x0011),
    TAG_BITS_ALLOCATED = MakeTag(0x0028, 0x0100),
    TAG_BITS_STORED = MakeTag(0x0028, 0x0101),
    TAG_HIGH_BIT = MakeTag(0x0028, 0x0102),
    TAG_PIXEL_REPRESENTATION = MakeTag(0x0028, 0x0103),
    TAG_PIXEL_PADDING_VALUE = MakeTag(0x0028, 0x0120),
    TAG_PIXEL_PADDING_RANGE_LIMIT = MakeTag(0x0028, 0x0121),
    TAG_WINDOW_CENTER = MakeTag(0x0028, 0x1050),
    TAG_WINDOW_WIDTH = MakeTag(0x0028, 0x1051),
    TAG_SPATIAL_LOCATIONS_PRESERVED = MakeTag(0x0028, 0x135A),
    TAG_PURPOSE_OF_REFERENCE_CODE_SEQUENCE = MakeTag(0x0040, 0xA170),
    TAG_PIXEL_DATA = MakeTag(0x7FE0, 0x0010),
};

// Structured values of the typed accessors.
struct ValueAge { int nNumber = 0; char cReference = 0; };  // 'D', 'W', 'M' or 'Y'
struct ValueDate { int nYear = 0, nMonth = 0, nDay = 0; };
struct ValueTime { int nHours = 0, nMinutes = 0, nSeconds = 0, nFractions = 0; };
struct ValueDateTime {
    int nYear = 0, nMonth = 0, nDay = 0, nHours = 0, nMinutes = 0, nSeconds = 0, nFractions = 0;
};

// A top-level element of an LDicomDS. The dataset owns it; it stays valid until the
// element is deleted or the dataset is reset, reloaded or destroyed.
class DicomElement {
public:
    uint32_t GetTag() const { return m_nTag; }
    uint16_t GetVR() const;
    // Value length in bytes as it would be encoded (even); 0xFFFFFFFF for encapsulated
    // pixel data and sequences of undefined length.
    uint32_t GetLength() const;
    bool IsSequence() const;

    DicomElement(const DicomElement&) = delete;
    DicomElement& operator=(const DicomElement&) = delete;

private:
    friend class LDicomDS;
    friend struct DicomElementAccess;
    DicomElement(uint32_t tag, void* object) : m_nTag(tag), m_pObject(object) {}
    uint32_t m_nTag;
    void* m_pObject;  // the library's element, owned by the dataset
};
