#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/lbitmapbase.h"
#include "toolkit/ldicomelement.h"

// A DICOM dataset with its File Meta Information: load from and save to a file, find,
// read, change, insert and delete top-level elements, get, insert and delete images.
// Group 0002 elements live in the meta information; the rest in the dataset body.
// Operations returning int give 0 on success and one of the DS_ codes otherwise.
class LDicomDS {
public:
    enum : int {
        DS_SUCCESS = 0,
        DS_ERROR_FILE = 1,         // missing, unreadable or unwritable file
        DS_ERROR_FORMAT = 2,       // not DICOM, truncated or malformed
        DS_ERROR_LIMIT = 3,        // nesting depth or size beyond the limits
        DS_ERROR_PARAMETER = 4,    // null element, wrong VR, index out of range, bad text
        DS_ERROR_UNSUPPORTED = 5,  // transfer syntax, compression or pixel layout not handled
        DS_ERROR_DECODE = 6,       // compressed frame that does not decode
        DS_ERROR_ENCODE = 7,       // value or pixel data that cannot be written
        DS_ERROR_MEMORY = 8,
        DS_NOT_APPLICABLE = 9,     // a shortcut that does not fit this data set: do it the usual way
    };
    // SaveDS options: each writes a PS3.10 file (preamble, DICM, meta information).
    enum : unsigned {
        SAVE_AS_LOADED = 0x00,    // transfer syntax loaded (explicit LE once made native)
        SAVE_AS_IS = 0x41,        // transfer syntax named by (0002,0010), else as loaded
        SAVE_IMPLICIT_LE = 0x56,
        SAVE_EXPLICIT_LE = 0x65,  // compressed pixel data stays in its (explicit LE) syntax
        SAVE_EXPLICIT_BE = 0x69,
    };
    // Compression and photometric codes of InsertImage / SetImage.
    enum : int { COMPRESSION_NONE = 0 };
    enum : int {
        PHOTOMETRIC_MONOCHROME1 = 0,
        PHOTOMETRIC_MONOCHROME2 = 1,
        PHOTOMETRIC_PALETTE = 2,
        PHOTOMETRIC_RGB = 3,
    };
    // Limits of ReadDataSet and LoadDS on outside input.
    static constexpr int kMaxNestingDepth = 32;
    static constexpr uint64_t kMaxDataSetBytes = uint64_t(2) << 30;

    // A folder for temporary files is accepted and not used: values are held in memory.
    explicit LDicomDS(const char* tempPath = nullptr);
    ~LDicomDS();
    LDicomDS(const LDicomDS&) = delete;
    LDicomDS& operator=(const LDicomDS&) = delete;

    // Loads a file with or without preamble and meta information (flags accepted, not
    // needed). On failure the dataset is left as it was before the call.
    int LoadDS(const std::string& path, unsigned flags = 0);
    // As LoadDS, but values of more than a few kilobytes (pixel data) stay in the file until
    // they are first used: for a caller that may only need the others, while the file stays
    // where it is, unchanged, until the dataset is reset, reloaded or gone.
    int LoadDSValuesOnUse(const std::string& path);
    // As LoadDS, but the file is read only up to its top-level Pixel Data, checked as LoadDS
    // checks it: the dataset holds the elements before it, and *hasPixelData tells whether the
    // file goes on with one. The pixels are neither read nor checked.
    int LoadDSHeader(const std::string& path, bool* hasPixelData);
    // Writes a PS3.10 file in the transfer syntax the option names; the meta information
    // is kept, missing elements filled, (0002,0010) and the media storage UIDs updated.
    // Written as "<path>.part" and renamed over path, both flushed to disk first unless file
    // sync is off (toolkit/lfilesync.h): a success means the file survives a power cut.
    int SaveDS(const std::string& path, unsigned flags = SAVE_AS_LOADED);
    // A pixel value lying in the bytes a data set was read from, with the owner of those bytes.
    struct PixelSource {
        std::shared_ptr<const std::vector<unsigned char>> bytes;
        size_t offset = 0;
        uint32_t length = 0;
        const unsigned char* Value() const { return bytes->data() + offset; }
    };
    // The bytes SaveDS(path, flags) writes before the pixel value when that value is written from
    // the bytes it was read from (top-level, untouched, last, native little endian), with where
    // the value lies in those bytes; false when SaveDS would not write it so. Prepares the meta
    // information as SaveDS does.
    bool SaveHead(unsigned flags, std::string& head, PixelSource& pixels);
    // For a data set read from the bytes before its pixel element only: the head of a file whose
    // data set is this one followed by a pixel value of that VR ("OB" or "OW"; null or empty in
    // implicit VR, where it is chosen as the library chooses it for this data set) and length,
    // as SaveHead gives it for the whole data set. False when it cannot tell.
    bool SaveHeadBefore(unsigned flags, const char* vr, uint32_t length, std::string& head);
    // Whether SaveDS with these options could write the body: false for pixel data that the
    // transfer syntax cannot hold (compressed pixel data declared in a native syntax).
    bool CanSave(unsigned flags);
    // Parses a dataset body (no meta information) in the given transfer syntax, replacing
    // the current body; on failure nothing changes.
    int ReadDataSet(const unsigned char* data, size_t length, const std::string& transferSyntaxUID);
    // The same, the bytes kept rather than copied: values longer than the read length stay in
    // them, loaded when used, and the dataset holds on to them while any value does.
    int ReadDataSet(std::shared_ptr<const std::vector<unsigned char>> bytes, const std::string& transferSyntaxUID);
    // How many times ReadDataSet was called in this process: lets a test see that a path never
    // parses a data set it only passes on.
    static uint64_t GetReadCount();
    // Encodes the body (no meta information) in the given transfer syntax.
    int WriteDataSet(std::vector<unsigned char>& out, const std::string& transferSyntaxUID) const;
    // Empties meta information and body.
    void ResetDS();
    // The transfer syntax the body is in now ("as loaded"); explicit LE for a new dataset.
    std::string GetTransferSyntax() const;

    // Top-level elements only: parent must be null; tree is accepted and ignored.
    DicomElement* FindFirstElement(DicomElement* parent, uint32_t tag, bool tree = false);
    // Inserts an empty element (VR_SQ or sequence=true for a sequence); returns the
    // existing element when one with the tag is there already; null on failure.
    DicomElement* InsertElement(DicomElement* neighbor, bool child, uint32_t tag, uint16_t vr,
                                 bool sequence = false, uint32_t index = 0);
    // Deletes the element; the handle is invalid afterwards.
    int DeleteElement(DicomElement* element);
    // One item of a sequence: text values by tag, each stored in its dictionary VR, and the
    // sequences nested in it, each by tag with items of the same kind.
    struct TextItem {
        std::vector<std::pair<uint32_t, std::string>> values;
        std::vector<std::pair<uint32_t, std::vector<TextItem>>> sequences;
    };
    // Replaces the top-level sequence `tag` (inserted when missing) by these items; a value
    // that cannot be stored leaves the data set as it was.
    int SetTextSequence(uint32_t tag, const std::vector<TextItem>& items);
    // The items of the top-level sequence `tag` read back the same way, every value as text (a
    // number in decimal); empty when there is no such sequence.
    std::vector<TextItem> GetTextSequence(uint32_t tag) const;

    // Typed access by VR group; index is the value number. Getters return false when
    // the element has no such value or is of another group.
    std::string GetStringValue(const DicomElement* element, uint32_t index = 0, uint32_t count = 1) const;
    bool GetAgeValue(const DicomElement* element, uint32_t index, ValueAge& value) const;
    bool GetLongValue(const DicomElement* element, uint32_t index, int32_t& value) const;
    bool GetDateValue(const DicomElement* element, uint32_t index, ValueDate& value) const;
    bool GetDoubleValue(const DicomElement* element, uint32_t index, double& value) const;
    bool GetDateTimeValue(const DicomElement* element, uint32_t index, ValueDateTime& value) const;
    bool GetFloatValue(const DicomElement* element, uint32_t index, float& value) const;
    bool GetCharValue(const DicomElement* element, std::vector<unsigned char>& value) const;
    bool GetShortValue(const DicomElement* element, uint32_t index, int16_t& value) const;
    bool GetTimeValue(const DicomElement* element, uint32_t index, ValueTime& value) const;
    // Raw value bytes of any non-sequence element, in little-endian order.
    bool GetBinaryValue(const DicomElement* element, std::vector<unsigned char>& value) const;

    // Setters replace the whole value by the given values (count of them).
    bool SetStringValue(DicomElement* element, const std::string& value, uint32_t count = 1);
    bool SetAgeValue(DicomElement* element, const ValueAge* values, uint32_t count = 1);
    bool SetLongValue(DicomElement* element, const int32_t* values, uint32_t count = 1);
    bool SetDateValue(DicomElement* element, const ValueDate* values, uint32_t count = 1);
    bool SetDoubleValue(DicomElement* element, const double* values, uint32_t count = 1);
    bool SetDateTimeValue(DicomElement* element, const ValueDateTime* values, uint32_t count = 1);
    bool SetFloatValue(DicomElement* element, const float* values, uint32_t count = 1);
    bool SetCharValue(DicomElement* element, const unsigned char* bytes, uint32_t length);
    bool SetShortValue(DicomElement* element, const int16_t* values, uint32_t count = 1);
    bool SetTimeValue(DicomElement* element, const ValueTime* values, uint32_t count = 1);
    bool SetBinaryValue(DicomElement* element, const unsigned char* bytes, uint32_t length);

    // The whole value as DICOM text (values joined by a backslash).
    int GetConvertValue(const DicomElement* element, std::string& text) const;
    // Stores text in the element's own VR; count is the number of values in the text.
    int SetConvertValue(DicomElement* element, const std::string& text, uint32_t count = 1);

    // Number of frames of the Pixel Data element.
    uint32_t GetImageCount(const DicomElement* pixelData) const;
    // Decodes frame index into the bitmap. bitsPerPixel 0 = the image's own: gray
    // images give 16 bits (8-bit sources widened), colour ones 24 in colorOrder.
    // bitsPerPixel 8 gives gray 8 bits (values shifted down to their top 8 bits).
    // The bitmap is untouched on failure.
    int GetImage(const DicomElement* pixelData, LBitmapBase& bitmap, uint32_t index = 0,
                 int bitsPerPixel = 0, int colorOrder = LBitmapBase::ORDER_GRAY,
                 unsigned flags = 0) const;
    // Inserts the bitmap as frame index of native pixel data (16-bit gray as OW, 8-bit
    // gray and 24-bit colour as OB) and writes Rows, Columns, Bits Allocated, Bits
    // Stored, High Bit, Pixel Representation, Samples per Pixel, Photometric
    // Interpretation; compressed pixel data is made native first.
    int InsertImage(DicomElement* pixelData, const LBitmapBase& bitmap, uint32_t index = 0,
                    int compression = COMPRESSION_NONE, int photometric = PHOTOMETRIC_MONOCHROME2,
                    int bitsPerPixel = 0, int quality = 0, unsigned flags = 0);
    // Replaces frame 0 by the bitmap (the same elements as InsertImage).
    int SetImage(DicomElement* pixelData, const LBitmapBase& bitmap,
                 int compression = COMPRESSION_NONE, int photometric = PHOTOMETRIC_MONOCHROME2,
                 int bitsPerPixel = 0, int quality = 0, unsigned flags = 0);
    // Deletes count frames from index (0xFFFFFFFF = all that follow).
    int DeleteImage(DicomElement* pixelData, uint32_t index, uint32_t count);
    // Decodes every frame of compressed pixel data to native; the body is then in
    // explicit VR little endian. Native data is left as it is.
    int MakeNative();

    // Opaque inside, shared by the toolkit's own source files.
    struct Impl;

private:
    int Load(const std::string& path, bool valuesOnUse);
    int ReadBody(const unsigned char* data, size_t length, const std::string& transferSyntaxUID,
                 const std::shared_ptr<const std::vector<unsigned char>>& owner);

    std::unique_ptr<Impl> m_pImpl;
};
