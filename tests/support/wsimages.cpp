#include "wsimages.h"

#include <dcmtk/dcmdata/dctk.h>
#include <random>

#include "tests/support/phantom.h"

uint16_t WsPattern(int seed, int row, int column)
{
    return static_cast<uint16_t>((seed * 1031 + row * 7 + column * 3) & 0x0FFF);
}

std::vector<uint16_t> WsPixels(const WsImage& image)
{
    std::vector<uint16_t> pixels(static_cast<size_t>(image.nRows) * image.nColumns);
    for (int r = 0; r < image.nRows; ++r)
        for (int c = 0; c < image.nColumns; ++c)
            pixels[static_cast<size_t>(r) * image.nColumns + c] =
                image.pixel ? image.pixel(r, c) : WsPattern(0, r, c);
    return pixels;
}

std::string WsWriteImage(const std::string& path, const WsImage& image)
{
    char uid[100];
    const std::string sop =
        image.strSOPInstanceUID.empty() ? dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT) : image.strSOPInstanceUID;
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, sop.c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, image.strStudyUID.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, (image.strStudyUID + ".1").c_str());
    if (image.nInstanceNumber != 0)
        ds->putAndInsertString(DCM_InstanceNumber, std::to_string(image.nInstanceNumber).c_str());
    if (!image.strImageType.empty())
        ds->putAndInsertString(DCM_ImageType, image.strImageType.c_str());
    ds->putAndInsertString(DCM_PatientName, "TEST^PATIENT");
    if (!image.strPatientID.empty())
        ds->putAndInsertString(DCM_PatientID, image.strPatientID.c_str());
    ds->putAndInsertString(DCM_Modality, "CR");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, image.strPhotometric.c_str());
    if (image.bRows)
        ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(image.nRows));
    if (image.bColumns)
        ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(image.nColumns));
    ds->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(image.nBitsAllocated));
    ds->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(image.nBitsStored));
    ds->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(image.nBitsStored - 1));
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (!image.strWindowCenter.empty())
        ds->putAndInsertString(DCM_WindowCenter, image.strWindowCenter.c_str());
    if (!image.strWindowWidth.empty())
        ds->putAndInsertString(DCM_WindowWidth, image.strWindowWidth.c_str());
    if (image.bPixelData) {
        const std::vector<uint16_t> pixels = WsPixels(image);
        if (image.nBitsAllocated == 8) {
            std::vector<Uint8> bytes(pixels.begin(), pixels.end());
            ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
        } else {
            ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
        }
    }
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    return sop;
}

void WsSetText(const std::string& path, uint16_t group, uint16_t element, const std::string& value)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return;
    file.loadAllDataIntoMemory();  // written over the file it was read from
    file.getDataset()->putAndInsertString(DcmTagKey(group, element), value.c_str());
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
}

std::string WsReadText(const std::string& path, uint16_t group, uint16_t element)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return {};
    OFString value;
    const DcmTagKey key(group, element);
    DcmItem* item = group == 0x0002 ? static_cast<DcmItem*>(file.getMetaInfo()) : file.getDataset();
    if (item->findAndGetOFStringArray(key, value).bad())
        return {};
    return value.c_str();
}

std::vector<uint16_t> WsReadPixels(const std::string& path)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return {};
    DcmDataset* ds = file.getDataset();
    ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    const Uint16* data = nullptr;
    unsigned long count = 0;
    if (ds->findAndGetUint16Array(DCM_PixelData, data, &count).bad() || !data)
        return {};
    return std::vector<uint16_t>(data, data + count);
}

std::string WsUuidUid()
{
    static std::mt19937_64 random{std::random_device{}()};
    unsigned __int128 value = (static_cast<unsigned __int128>(random()) << 64) | random();
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return "2.25." + digits;
}

std::vector<std::string> WsWritePlates(const std::string& folder, const PhantomSet& set, const WsImage& base)
{
    std::vector<std::string> paths;
    for (const PhantomPlate& plate : set.plates) {
        WsImage image = base;
        image.nRows = set.nRows;
        image.nColumns = set.nColumns;
        image.nBitsStored = 16;
        image.strSOPInstanceUID = WsUuidUid();
        const std::vector<uint16_t>* pixels = &plate.pixels;
        const int columns = set.nColumns;
        image.pixel = [pixels, columns](int r, int c) { return (*pixels)[static_cast<size_t>(r) * columns + c]; };
        paths.push_back(folder + "/" + image.strSOPInstanceUID + ".dcm");
        WsWriteImage(paths.back(), image);
    }
    return paths;
}
