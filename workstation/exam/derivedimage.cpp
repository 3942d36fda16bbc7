#include "workstation/exam/derivedimage.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>

#include "toolkit/lbitmap.h"
#include "toolkit/ldicomds.h"
#include "workstation/exam/dsvalues.h"

namespace {

constexpr int kStitchedSeriesOffset = 1000;
constexpr size_t kLongStringMax = 64;

bool Put(LDicomDS& ds, uint32_t tag, uint16_t vr, const std::string& text)
{
    LDicomElement* element = ds.FindFirstElement(nullptr, tag);
    if (!element)
        element = ds.InsertElement(nullptr, false, tag, vr);
    const uint32_t count = text.empty() ? 0 : 1 + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\\'));
    return element && ds.SetConvertValue(element, text, count) == 0;
}

void SetIfPresent(LDicomDS& ds, uint32_t tag, const std::string& text)
{
    if (LDicomElement* element = ds.FindFirstElement(nullptr, tag))
        ds.SetConvertValue(element, text, 1);
}

bool InsertPixels(LDicomDS& ds, const uint16_t* pixels, int width, int height, std::string* error)
{
    // The stitched pixels keep the received images' meaning: the template's bits stored and
    // photometric interpretation, values as received.
    int bitsStored = 16;
    ReadDsInt(ds, TAG_BITS_STORED, &bitsStored);
    if (bitsStored < 1 || bitsStored > 16)
        bitsStored = 16;
    const int photometric = ReadDsText(ds, TAG_PHOTOMETRIC_INTERPRETATION) == "MONOCHROME1"
                                ? LDicomDS::PHOTOMETRIC_MONOCHROME1
                                : LDicomDS::PHOTOMETRIC_MONOCHROME2;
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
    LDicomElement* pixelData = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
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

bool MakeDerivedImage(LDicomDS& ds, const uint16_t* pixels, int width, int height,
                      const DerivedImageFacts& facts, std::string* error)
{
    if (!InsertPixels(ds, pixels, width, height, error))
        return false;

    std::vector<LDicomDS::TextItem> sources;
    for (const DerivedImageFacts::Source& s : facts.sources)
        sources.push_back({{TAG_REFERENCED_SOP_CLASS_UID, s.strSOPClassUID},
                           {TAG_REFERENCED_SOP_INSTANCE_UID, s.strSOPInstanceUID}});
    const QDateTime now = QDateTime::currentDateTime();
    const bool ok =
        Put(ds, TAG_SOP_INSTANCE_UID, VR_UI, facts.strSOPInstanceUID) &&
        Put(ds, TAG_IMAGE_TYPE, VR_CS, facts.strImageType) &&
        Put(ds, TAG_DERIVATION_DESCRIPTION, VR_ST, facts.strDerivationDescription) &&
        ds.SetTextSequence(TAG_SOURCE_IMAGE_SEQUENCE, sources) == 0 &&
        Put(ds, TAG_SERIES_INSTANCE_UID, VR_UI, facts.strSeriesUID) &&
        Put(ds, TAG_SERIES_NUMBER, VR_IS, std::to_string(facts.nSeriesNumber)) &&
        Put(ds, TAG_SERIES_DESCRIPTION, VR_LO, facts.strSeriesDescription) &&
        Put(ds, TAG_INSTANCE_NUMBER, VR_IS, "1") &&
        Put(ds, TAG_CONTENT_DATE, VR_DA, now.toString(QStringLiteral("yyyyMMdd")).toStdString()) &&
        Put(ds, TAG_CONTENT_TIME, VR_TM, now.toString(QStringLiteral("HHmmss")).toStdString());
    const bool window = !facts.bWindow || (Put(ds, TAG_WINDOW_CENTER, VR_DS, std::to_string(facts.nWindowCenter)) &&
                                           Put(ds, TAG_WINDOW_WIDTH, VR_DS, std::to_string(facts.nWindowWidth)));
    if (!ok || !window) {
        *error = "the derived image's attributes could not be set";
        return false;
    }
    return true;
}
