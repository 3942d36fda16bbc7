// Saving the stitched image into the template of the bottom image and handing it to the sender.
#include "workstation/cplavexdlg.h"

#include <QApplication>
#include <QCursor>
#include <cstdio>
#include <cstring>

#include "app/messagebox.h"
#include "app/messages.h"
#include "app/settings.h"
#include "toolkit/lbitmap.h"
#include "toolkit/ldicomds.h"
#include "workstation/reducedimage.h"
#include "workstation/savedfile.h"

std::string g_strSavedPath;

namespace {

class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

void SetIfPresent(LDicomDS& ds, uint32_t tag, const std::string& text)
{
    if (LDicomElement* element = ds.FindFirstElement(nullptr, tag))
        ds.SetConvertValue(element, text, 1);
}

void SetOrInsert(LDicomDS& ds, uint32_t tag, uint16_t vr, const std::string& value)
{
    LDicomElement* element = ds.FindFirstElement(nullptr, tag);
    if (!element)
        element = ds.InsertElement(nullptr, false, tag, vr);
    if (element)
        ds.SetConvertValue(element, value, 1);
}

}  // namespace

void CPlavexDlg::OnSave()
{
    if (g_nWholeSpineType == 1 || !m_pDataset)
        return;
    CWaitCursor wait;
    LDicomDS& ds = *m_pDataset;

    int width = 0, height = 0;
    std::unique_ptr<uint16_t[]> stitched =
        m_ctrlView->GetImageCount() == 2 ? m_ctrlView->StitchTwoImages(&width, &height)
                                         : m_ctrlView->StitchThreeImages(&width, &height);
    if (!stitched || width <= 0 || height <= 0) {
        ShowMessageBox("Nothing was saved: the images on screen give no picture to stitch.\n"
                       "Check that every image is on screen, then press Save again.");
        return;
    }

    // The stitched pixels keep the received images' meaning: same bits stored and photometric
    // interpretation as the template, values as received.
    int bitsStored = 16;
    std::string text;
    if (LDicomElement* e = ds.FindFirstElement(nullptr, TAG_BITS_STORED); e && ds.GetConvertValue(e, text) == 0)
        bitsStored = std::atoi(text.c_str());
    if (bitsStored < 1 || bitsStored > 16)
        bitsStored = 16;
    int photometric = LDicomDS::PHOTOMETRIC_MONOCHROME2;
    if (LDicomElement* e = ds.FindFirstElement(nullptr, TAG_PHOTOMETRIC_INTERPRETATION);
        e && ds.GetConvertValue(e, text) == 0 && Trimmed(text) == "MONOCHROME1")
        photometric = LDicomDS::PHOTOMETRIC_MONOCHROME1;

    LBitmap bitmap;
    bitmap.Initialize(width, height, 16);
    bitmap.Allocate(1);
    bitmap.ChangeViewPerspective(0);
    bitmap.GrayScale(16);
    bitmap.SetSignificantBits(bitsStored);
    if (!bitmap.GetHandle())
        return;
    std::memcpy(bitmap.GetHandle(), stitched.get(), static_cast<size_t>(width) * height * 2);
    stitched.reset();

    std::string patientId;
    if (LDicomElement* e = ds.FindFirstElement(nullptr, TAG_PATIENT_ID); e && ds.GetConvertValue(e, text) == 0)
        patientId = Trimmed(text);

    SetIfPresent(ds, TAG_ROWS, std::to_string(height));
    SetIfPresent(ds, TAG_COLUMNS, std::to_string(width));
    LDicomElement* pixelData = ds.FindFirstElement(nullptr, TAG_PIXEL_DATA);
    if (pixelData)
        ds.DeleteImage(pixelData, 0, 0xFFFFFFFF);
    else
        pixelData = ds.InsertElement(nullptr, false, TAG_PIXEL_DATA, VR_OW, false);
    if (!pixelData || ds.InsertImage(pixelData, bitmap, 0, LDicomDS::COMPRESSION_NONE, photometric, 16, 0, 0) != 0) {
        ShowMessageBox("Nothing was saved: the stitched image could not be built from the received "
                       "images.\nPress Save again; if it fails again, send the examination once more "
                       "from the device.");
        return;
    }
    // Its own instance, so that an archive holding the bottom image keeps both; SaveDS carries
    // it into the Media Storage SOP Instance UID.
    if (!m_strStitchedUID.empty())
        SetOrInsert(ds, TAG_SOP_INSTANCE_UID, VR_UI, m_strStitchedUID);
    // The stitched image opens as the operator left it on screen. The view shows MONOCHROME1
    // mirrored, so its level is mirrored back into the image's own values.
    int windowWidth = 0, windowLevel = 0;
    if (m_ctrlView->GetShownWindow(&windowWidth, &windowLevel)) {
        if (photometric == LDicomDS::PHOTOMETRIC_MONOCHROME1)
            windowLevel = MirrorValue(windowLevel, bitsStored);
        SetOrInsert(ds, TAG_WINDOW_CENTER, VR_DS, std::to_string(windowLevel));
        SetOrInsert(ds, TAG_WINDOW_WIDTH, VR_DS, std::to_string(windowWidth));
    }

    g_strSavedPath = SavedFilePath(g_strReceiveDir, patientId);
    if (ds.SaveDS(g_strSavedPath, LDicomDS::SAVE_AS_LOADED) != 0) {
        ShowMessageBox("The stitched image could not be written to " + g_strSavedPath +
                       ".\nCheck that the folder exists, may be written to and has room, then press "
                       "Save again. The images stay on screen.");
        return;
    }
    PostIfRunning(WM_SEND_FILE, g_strSavedPath);
    ++m_nWaitingToSend;
    m_statusLine.Saved(patientId.empty() ? "the examination" : patientId);
    ShowStatusLine();
}
