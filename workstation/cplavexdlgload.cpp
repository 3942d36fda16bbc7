// Loading a received set: one layer per file, top to bottom in the order of the file names.
#include "workstation/cplavexdlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <cstdlib>
#include <cstring>

#include "app/cdir.h"
#include "app/cplavexapp.h"
#include "app/messagebox.h"
#include "app/settings.h"
#include "toolkit/ldicomds.h"
#include "view/windowlevel.h"
#include "workstation/cdialogtemplate.h"
#include "workstation/patientheader.h"
#include "workstation/reducedimage.h"
#include "workstation/savedfile.h"

namespace {

constexpr unsigned kLoadFlags = 0x200;
constexpr uint32_t kTagStudyDate = MakeTag(0x0008, 0x0020);

// The element's first value as a whole number, as the station always read it (a fraction is cut
// at the point); false when the element is missing or holds no number.
bool ReadInt(LDicomDS& ds, uint32_t tag, int* value)
{
    LDicomElement* element = ds.FindFirstElement(nullptr, tag);
    std::string text;
    if (!element || ds.GetConvertValue(element, text) != 0)
        return false;
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || v < -2147483647L || v > 2147483647L)
        return false;
    *value = static_cast<int>(v);
    return true;
}

std::string ReadText(LDicomDS& ds, uint32_t tag)
{
    std::string text;
    if (LDicomElement* element = ds.FindFirstElement(nullptr, tag))
        ds.GetConvertValue(element, text);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

}  // namespace

void CPlavexDlg::LoadReceivedImages(const std::string& folder)
{
    if (theApp().m_bReceiving != 0)
        return;
    CDir dir;
    dir.List(folder);
    const int n = dir.GetFileCount();
    if (n != 2 && n != 3) {
        // No band layout exists for this count; the previous set must not stay on screen.
        ClearImages(false);
        m_ctrlView->SetImageCount(n);
        return;
    }
    ClearImages(false);
    m_ctrlView->SetImageCount(n);
    m_pDataset = std::make_unique<LDicomDS>();

    ShowLoaded();
    GetDlgItem(IDC_LAYER3)->setVisible(n == 3);
    GetDlgItem(IDC_POINT3)->setVisible(n == 3);

    m_nReduction = 5;
    m_nLastBitsStored = 14;
    m_nLastWindowCenter = 8192;
    m_nLastWindowWidth = 16383;
    std::vector<std::string> sourceUIDs;
    int nextTop = 0;
    for (int i = 0; i < n; ++i) {
        if (!LoadOneImage(i, JoinPath(folder, dir.GetFileName(i)), &nextTop)) {
            // A partial set must not be stitched and sent as if it were the examination. Cleared
            // before the box, whose loop may already load the next set.
            ClearImages(false);
            ShowMessageBox("The images just received could not be shown: " + dir.GetFileName(i) +
                           " is not a 16-bit grey image this station can read.\nThe files stay in " +
                           folder + "; send the examination again from the device.");
            return;
        }
        sourceUIDs.push_back(ReadText(*m_pDataset, TAG_SOP_INSTANCE_UID));
    }
    m_strStitchedUID = MakeStitchedInstanceUID(sourceUIDs);
    // End to end from the top, each image centred on the widest.
    const int widest = m_ctrlView->GetArrangementRect().width();
    for (const CLayerInfo& layer : std::vector<CLayerInfo>(m_ctrlView->GetLayers()))
        m_ctrlView->SetLayerPlacement(layer.m_nImageId, (widest - layer.m_nColumns) / 2, layer.m_nY);
    m_ctrlView->SelectLayer(n - 1);
    m_pPatient->setText(QString::fromStdString(
        PatientHeaderText(ReadText(*m_pDataset, TAG_PATIENT_NAME), ReadText(*m_pDataset, TAG_PATIENT_ID),
                          ReadText(*m_pDataset, kTagStudyDate), n)));
    m_ctrlView->Fit();
    m_ctrlView->setFocus();
    m_ctrlView->EnableLayerTips(true);
}

bool CPlavexDlg::LoadOneImage(int index, const std::string& path, int* nextTop)
{
    LDicomDS& ds = *m_pDataset;
    if (ds.LoadDS(path, kLoadFlags) != 0)
        return false;

    int bitsStored = m_nLastBitsStored, rows = 0, columns = 0;
    int windowCenter = m_nLastWindowCenter, windowWidth = m_nLastWindowWidth;
    ReadInt(ds, TAG_BITS_STORED, &bitsStored);
    ReadInt(ds, TAG_WINDOW_CENTER, &windowCenter);
    ReadInt(ds, TAG_WINDOW_WIDTH, &windowWidth);
    m_nLastBitsStored = bitsStored;
    m_nLastWindowCenter = windowCenter;
    m_nLastWindowWidth = windowWidth;

    // Only a grey 16-bit image of known size can be stitched without reading beyond it.
    int bitsAllocated = 0, samples = 1;
    ReadInt(ds, TAG_SAMPLES_PER_PIXEL, &samples);
    if (!ReadInt(ds, TAG_ROWS, &rows) || !ReadInt(ds, TAG_COLUMNS, &columns) || rows <= 0 ||
        columns <= 0 || !ReadInt(ds, TAG_BITS_ALLOCATED, &bitsAllocated) || bitsAllocated != 16 ||
        samples != 1)
        return false;
    const LDicomElement* pixelData = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    if (!pixelData)
        return false;
    LBitmapBase bitmap;
    if (ds.GetImage(pixelData, bitmap, 0, 0, LBitmapBase::ORDER_GRAY) != 0 ||
        bitmap.GetBitsPerPixel() != 16 || bitmap.GetWidth() != columns || bitmap.GetHeight() != rows)
        return false;
    const size_t count = static_cast<size_t>(rows) * columns;
    const uint16_t* pixels = bitmap.GetPixels16();
    if (!pixels || bitmap.GetDataSize() < count * sizeof(uint16_t))
        return false;

    int w = 0, h = 0;
    std::vector<uint16_t> reduced = ReduceImage(pixels, columns, rows, m_nReduction, &w, &h);
    if (w <= 0 || h <= 0)
        return false;  // smaller than one display picture: nothing to show or align
    int level = windowCenter;
    if (ReadText(ds, TAG_PHOTOMETRIC_INTERPRETATION) == "MONOCHROME1") {
        MirrorForDisplay(reduced, bitsStored);
        level = MirrorValue(windowCenter, bitsStored);
    }

    CLayerInfo layer;
    layer.m_nImageId = index;
    layer.m_nColumns = columns;
    layer.m_nRows = rows;
    layer.m_nBitsStored = bitsStored;
    layer.m_nWindowWidth = layer.m_nReceivedWidth = windowWidth;
    layer.m_nWindowLevel = layer.m_nReceivedLevel = level;
    layer.m_nReduction = m_nReduction;
    if (!RenderLayerPicture(reduced.data(), w, h, bitsStored, windowWidth, level, &layer.m_bitmap))
        return false;

    layer.m_nY = *nextTop;
    *nextTop += rows;
    m_ctrlView->BuildLayerRegion(&layer);
    layer.m_rgn.translate(layer.m_nX, layer.m_nY);

    m_arrFull.emplace_back(pixels, pixels + count);
    m_arrReduced.push_back(std::move(reduced));
    m_ctrlView->AddLayer(layer);
    m_ctrlView->ShowLayer(index, 1);
    return true;
}
