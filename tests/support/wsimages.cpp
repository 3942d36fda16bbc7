/*
 * Makes the workstation tests' images and reads or edits single elements of saved files. WsImage
 * presets a TestImage, and WsWritePlates copies such a preset for each phantom plate and swaps in
 * that plate's pixels. The read helpers return an empty result when a file or element cannot be
 * read.
 */
#include "wsimages.h"

#include <dcmtk/dcmdata/dctk.h>
#include <random>

#include "tests/support/phantom.h"

WsImage::WsImage()
{
    nRows = 100;
    nColumns = 80;
    strWindowCenter = "2048";
    strWindowWidth = "4096";
    strPatientID = "12345";
    strPatientName = "TEST^PATIENT";
    strStudyUID = "1.2.826.0.1.3680043.2.1143.4242";
    strSeriesUID = strStudyUID + ".1";
    // The function captures nothing, so copies of the image stay valid; it ignores nSeed, and a
    // test wanting another pattern must replace it.
    pixel = [](int row, int column) { return WsPattern(0, row, column); };
}

uint16_t WsPattern(int seed, int row, int column)
{
    // Seed 1, row 2, column 3 gives 1031 + 14 + 9 = 1054. A 100 x 80 image spans 0 to 930 above
    // its seed's start, so seeds 0 to 3 do not overlap; seed 4 starts at 4124, which wraps to 28.
    return static_cast<uint16_t>((seed * 1031 + row * 7 + column * 3) & 0x0FFF);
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
    // Group 0002 lives in the meta header, the other groups in the data set.
    DcmItem* item = group == 0x0002 ? static_cast<DcmItem*>(file.getMetaInfo()) : file.getDataset();
    // The array form returns all values of a multi-valued element, joined by backslashes, not just
    // the first.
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
    // data points into file's own memory, so the values are copied before file is destroyed.
    return std::vector<uint16_t>(data, data + count);
}

std::string WsUuidUid()
{
    // Seeded once and kept between calls, so each call continues the sequence.
    static std::mt19937_64 random{std::random_device{}()};
    unsigned __int128 value = (static_cast<unsigned __int128>(random()) << 64) | random();
    std::string digits;
    // Digits come lowest first and are put in front: 205 builds 5, 05, 205. The loop runs at least
    // once so that zero gives "0". No leading zero can arise, which a UID component forbids, and
    // 39 digits plus the prefix stay well below 64 characters.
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
        // A fresh copy per plate: study, series and patient stay those of base, so the plates
        // belong together.
        WsImage image = base;
        image.nRows = set.nRows;
        image.nColumns = set.nColumns;
        image.nBitsStored = 16;
        image.strSOPInstanceUID = WsUuidUid();
        // The pixel function keeps a pointer into set instead of copying the plate. It is used
        // only while this plate is written, and each plate must hold nRows * nColumns values.
        const std::vector<uint16_t>* pixels = &plate.pixels;
        const int columns = set.nColumns;
        image.pixel = [pixels, columns](int r, int c) { return (*pixels)[static_cast<size_t>(r) * columns + c]; };
        paths.push_back(folder + "/" + image.strSOPInstanceUID + ".dcm");
        WriteTestImage(paths.back(), image);
    }
    return paths;
}
