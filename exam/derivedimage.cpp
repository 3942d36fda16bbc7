#include "exam/derivedimage.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>

#include "toolkit/lbitmap.h"
#include "toolkit/ldicomds.h"
#include "exam/dsvalues.h"

namespace {

constexpr int kStitchedSeriesOffset = 1000;
constexpr size_t kLongStringMax = 64;

bool Put(LDicomDS& ds, uint32_t tag, uint16_t vr, const std::string& text)
{
    DicomElement* element = ds.FindFirstElement(nullptr, tag);
    if (!element)
        element = ds.InsertElement(nullptr, false, tag, vr);
    const uint32_t count = text.empty() ? 0 : 1 + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\\'));
    return element && ds.SetConvertValue(element, text, count) == 0;
}

void SetIfPresent(LDicomDS& ds, uint32_t tag, const std::string& text)
{
    if (DicomElement* element = ds.FindFirstElement(nullptr, tag))
        ds.SetConvertValue(element, text, 1);
}

// What the stitched pixels mean: the template's bits stored and photometric interpretation.
struct PixelMeaning {
    int nBitsStored = 16;
    int nPhotometric = LDicomDS::PHOTOMETRIC_MONOCHROME2;
};

PixelMeaning PixelMeaningOf(LDicomDS& ds)
{
    PixelMeaning meaning;
    ReadDsInt(ds, TAG_BITS_STORED, &meaning.nBitsStored);
    if (meaning.nBitsStored < 1 || meaning.nBitsStored > 16)
        meaning.nBitsStored = 16;
    if (ReadDsText(ds, TAG_PHOTOMETRIC_INTERPRETATION) == "MONOCHROME1")
        meaning.nPhotometric = LDicomDS::PHOTOMETRIC_MONOCHROME1;
    return meaning;
}

// One item of a code sequence (Code Sequence Macro: Code Value SH, Coding Scheme Designator SH,
// Code Meaning LO).
LDicomDS::TextItem CodeItem(const char* value, const char* scheme, const char* meaning)
{
    return {{{TAG_CODE_VALUE, value}, {TAG_CODING_SCHEME_DESIGNATOR, scheme}, {TAG_CODE_MEANING, meaning}}, {}};
}

// The canvas value as the one Pixel Padding Value (US: the stitched pixels are written unsigned,
// Pixel Representation 0); a range limit the template brought described its own padding and goes.
bool PutPaddingValue(LDicomDS& ds, uint16_t value)
{
    for (uint32_t tag : {TAG_PIXEL_PADDING_VALUE, TAG_PIXEL_PADDING_RANGE_LIMIT})
        if (DicomElement* element = ds.FindFirstElement(nullptr, tag))
            ds.DeleteElement(element);
    return Put(ds, TAG_PIXEL_PADDING_VALUE, VR_US, std::to_string(value));
}

bool InsertPixels(LDicomDS& ds, const uint16_t* pixels, int width, int height, std::string* error)
{
    // The stitched pixels keep the received images' meaning, values as received.
    const PixelMeaning meaning = PixelMeaningOf(ds);
    const int bitsStored = meaning.nBitsStored;
    const int photometric = meaning.nPhotometric;
    LBitmap bitmap;
    bitmap.Initialize(width, height, 16);
    bitmap.Allocate(1);
    bitmap.ChangeViewPerspective(0);
    bitmap.GrayScale(16);
    bitmap.SetSignificantBits(bitsStored);
    if (!bitmap.GetHandle()) {
        *error = "no memory for the stitched image";
        return false;
    }
    std::memcpy(bitmap.GetHandle(), pixels, static_cast<size_t>(width) * height * 2);

    SetIfPresent(ds, TAG_ROWS, std::to_string(height));
    SetIfPresent(ds, TAG_COLUMNS, std::to_string(width));
    DicomElement* pixelData = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    if (pixelData)
        ds.DeleteImage(pixelData, 0, 0xFFFFFFFF);
    else
        pixelData = ds.InsertElement(nullptr, false, TAG_PIXEL_DATA, VR_OW, false);
    if (!pixelData || ds.InsertImage(pixelData, bitmap, 0, LDicomDS::COMPRESSION_NONE, photometric, 16, 0, 0) != 0) {
        *error = "the stitched image could not be put into the template";
        return false;
    }
    return true;
}

}  // namespace

// DERIVED in place of value 1; the other values as received (PRIMARY when there were none).
std::string StitchedImageType(const std::string& received)
{
    const size_t slash = received.find('\\');
    return "DERIVED" + (slash == std::string::npos ? std::string("\\PRIMARY") : received.substr(slash));
}

int StitchedSeriesNumber(int received) { return kStitchedSeriesOffset + received; }

std::string StitchedSeriesDescription(const std::string& received)
{
    std::string text = received.empty() ? "Stitched" : "Stitched " + received;
    if (text.size() > kLongStringMax)
        text.resize(kLongStringMax);
    return text;
}

uint16_t StitchedCanvasValue(LDicomDS& templateDs)
{
    const PixelMeaning meaning = PixelMeaningOf(templateDs);
    return meaning.nPhotometric == LDicomDS::PHOTOMETRIC_MONOCHROME1 ? uint16_t((1u << meaning.nBitsStored) - 1) : 0;
}

bool MakeDerivedImage(LDicomDS& ds, const uint16_t* pixels, int width, int height,
                      const DerivedImageFacts& facts, std::string* error)
{
    if (!InsertPixels(ds, pixels, width, height, error))
        return false;

    // Each partial is a source of the stitch, its pixels moved: Spatial Locations Preserved NO.
    std::vector<LDicomDS::TextItem> sources;
    for (const DerivedImageFacts::Source& s : facts.sources)
        sources.push_back({{{TAG_REFERENCED_SOP_CLASS_UID, s.strSOPClassUID},
                            {TAG_REFERENCED_SOP_INSTANCE_UID, s.strSOPInstanceUID},
                            {TAG_SPATIAL_LOCATIONS_PRESERVED, "NO"}},
                           {{TAG_PURPOSE_OF_REFERENCE_CODE_SEQUENCE,
                             {CodeItem("121322", "DCM", "Source image for image processing operation")}}}});
    // The stitched series is made at the save, as its instance is (its UID stays across re-saves).
    const QDateTime now = QDateTime::currentDateTime();
    const std::string date = now.toString(QStringLiteral("yyyyMMdd")).toStdString();
    const std::string time = now.toString(QStringLiteral("HHmmss")).toStdString();
    const bool ok =
        Put(ds, TAG_SOP_INSTANCE_UID, VR_UI, facts.strSOPInstanceUID) &&
        Put(ds, TAG_IMAGE_TYPE, VR_CS, facts.strImageType) &&
        Put(ds, TAG_DERIVATION_DESCRIPTION, VR_ST, facts.strDerivationDescription) &&
        ds.SetTextSequence(TAG_DERIVATION_CODE_SEQUENCE, {CodeItem("113090", "DCM", "Image stitching")}) == 0 &&
        ds.SetTextSequence(TAG_SOURCE_IMAGE_SEQUENCE, sources) == 0 &&
        PutPaddingValue(ds, facts.nCanvasValue) &&
        Put(ds, TAG_SERIES_INSTANCE_UID, VR_UI, facts.strSeriesUID) &&
        Put(ds, TAG_SERIES_NUMBER, VR_IS, std::to_string(facts.nSeriesNumber)) &&
        Put(ds, TAG_SERIES_DESCRIPTION, VR_LO, facts.strSeriesDescription) &&
        Put(ds, TAG_SERIES_DATE, VR_DA, facts.strSeriesDate.empty() ? date : facts.strSeriesDate) &&
        Put(ds, TAG_SERIES_TIME, VR_TM, facts.strSeriesTime.empty() ? time : facts.strSeriesTime) &&
        Put(ds, TAG_INSTANCE_NUMBER, VR_IS, std::to_string(facts.nInstanceNumber)) &&
        Put(ds, TAG_CONTENT_DATE, VR_DA, date) &&
        Put(ds, TAG_CONTENT_TIME, VR_TM, time);
    const bool window = !facts.bWindow || (Put(ds, TAG_WINDOW_CENTER, VR_DS, std::to_string(facts.nWindowCenter)) &&
                                           Put(ds, TAG_WINDOW_WIDTH, VR_DS, std::to_string(facts.nWindowWidth)));
    if (!ok || !window) {
        *error = "the derived image's attributes could not be set";
        return false;
    }
    return true;
}
