#include "exam/examset.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <tuple>

#include "toolkit/lbitmapbase.h"
#include "toolkit/ldicomds.h"
#include "toolkit/ldicomuid.h"
#include "imaging/stitch.h"
#include "exam/derivedimage.h"
#include "exam/dsvalues.h"
#include "exam/examalign.h"

namespace {

// Branches under the station's UID root.
constexpr const char* kInstanceBranch = "2";
constexpr const char* kSeriesBranch = "3";

// One file read whole: its facts, pixels and data set.
struct LoadedFile {
    ExamImage image;
    std::unique_ptr<LDicomDS> ds;
};

// Window values and Bits Stored a file lacks come from the file before it, as they always have.
bool LoadFile(const std::string& path, const ExamImage* previous, LoadedFile* file, std::string* error)
{
    file->ds = std::make_unique<LDicomDS>();
    LDicomDS& ds = *file->ds;
    if (ds.LoadDS(path) != 0) {
        *error = path + ": not a readable DICOM file";
        return false;
    }
    ExamImage& image = file->image;
    image.info = ExamImageInfoOf(ds, path, ds.FindFirstElement(nullptr, TAG_PIXEL_DATA) != nullptr);
    if (const std::string reason = NotStitchableReason(image.info); !reason.empty()) {
        *error = path + ": " + reason;
        return false;
    }
    if (previous) {
        image.nBitsStored = previous->nBitsStored;
        image.nWindowCenter = previous->nWindowCenter;
        image.nWindowWidth = previous->nWindowWidth;
    }
    ReadDsInt(ds, TAG_BITS_STORED, &image.nBitsStored);
    ReadDsInt(ds, TAG_WINDOW_CENTER, &image.nWindowCenter);
    ReadDsInt(ds, TAG_WINDOW_WIDTH, &image.nWindowWidth);
    LBitmapBase bitmap;
    const int columns = image.info.nColumns, rows = image.info.nRows;
    const size_t count = static_cast<size_t>(rows) * columns;
    if (ds.GetImage(ds.FindFirstElement(nullptr, TAG_PIXEL_DATA), bitmap, 0, 0, LBitmapBase::ORDER_GRAY) != 0 ||
        bitmap.GetBitsPerPixel() != 16 || bitmap.GetWidth() != columns || bitmap.GetHeight() != rows ||
        !bitmap.GetPixels16() || bitmap.GetDataSize() < count * sizeof(uint16_t)) {
        *error = path + ": the image does not decode to its Rows x Columns";
        return false;
    }
    image.pixels.assign(bitmap.GetPixels16(), bitmap.GetPixels16() + count);
    return true;
}

// Without a confident alignment: Instance Number, then acquisition/content time, then file name.
// Images that lack a key come after those that have it, so that the order is one order.
bool ReceivedOrderLess(const ExamImage& a, const ExamImage& b)
{
    auto key = [](const ExamImageInfo& i) {
        return std::make_tuple(!i.bHasInstanceNumber, i.bHasInstanceNumber ? i.nInstanceNumber : 0,
                               i.strTime.empty(), std::cref(i.strTime), std::cref(i.strFileName));
    };
    return key(a.info) < key(b.info);
}

// One image given twice (the same file, or a copy of it) stitches to nothing new.
bool SameImage(const ExamImage& a, const ExamImage& b)
{
    return !a.info.strSOPInstanceUID.empty() && a.info.strSOPInstanceUID == b.info.strSOPInstanceUID;
}

std::string SeriesKey(const std::vector<ExamImage>& images)
{
    std::vector<std::string> uids;
    for (const ExamImage& image : images)
        uids.push_back(image.info.strSOPInstanceUID);
    std::sort(uids.begin(), uids.end());
    return std::accumulate(uids.begin(), uids.end(), std::string(),
                           [](std::string all, const std::string& uid) { return all + uid + "\n"; });
}

}  // namespace

ExamSet::ExamSet() = default;
ExamSet::~ExamSet() = default;

bool ExamSet::Load(const std::vector<std::string>& files, bool align, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    Clear();
    if (files.size() < kMinImages || files.size() > kMaxImages) {
        *error = "a set needs 2 or 3 images, not " + std::to_string(files.size());
        return false;
    }
    std::vector<LoadedFile> loaded(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!LoadFile(files[i], i > 0 ? &loaded[i - 1].image : nullptr, &loaded[i], error))
            return false;
        if (i > 0 && KeyOf(loaded[i].image.info) != KeyOf(loaded[0].image.info)) {
            *error = files[i] + ": another patient, study or modality than " + files[0];
            return false;
        }
        for (size_t j = 0; j < i; ++j)
            if (SameImage(loaded[i].image, loaded[j].image)) {
                *error = files[i] + ": the same image as " + files[j];
                return false;
            }
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const LoadedFile& a, const LoadedFile& b) { return ReceivedOrderLess(a.image, b.image); });

    ExamArrangement arrangement;
    if (align) {
        std::vector<const ExamImage*> images;
        for (const LoadedFile& f : loaded)
            images.push_back(&f.image);
        arrangement = ProposeExamArrangement(images);
    }
    std::vector<int> order(loaded.size());
    std::iota(order.begin(), order.end(), 0);
    const bool placed = arrangement.proposal.bPlaced;
    if (placed)
        order = arrangement.order;
    std::vector<int> idOf(order.size());
    for (size_t id = 0; id < order.size(); ++id) {
        idOf[size_t(order[id])] = int(id);
        m_images.push_back(std::move(loaded[size_t(order[id])].image));
        if (placed)
            m_proposal.placements.push_back(arrangement.proposal.placements[size_t(order[id])]);
    }
    m_proposal.bComputed = arrangement.proposal.bComputed;
    m_proposal.bPlaced = placed;
    m_proposal.bConfident = arrangement.proposal.bConfident;
    m_proposal.dConfidence = arrangement.proposal.dConfidence;
    for (ExamSeam seam : arrangement.proposal.seams) {
        seam.nUpperId = idOf[size_t(seam.nUpperId)];
        seam.nLowerId = idOf[size_t(seam.nLowerId)];
        m_proposal.seams.push_back(seam);
    }
    m_pTemplate = std::move(loaded[order.back()].ds);
    m_strReceivedImageType = ReadDsText(*m_pTemplate, TAG_IMAGE_TYPE);
    m_strReceivedSeriesDescription = ReadDsText(*m_pTemplate, TAG_SERIES_DESCRIPTION);
    ReadDsInt(*m_pTemplate, TAG_SERIES_NUMBER, &m_nReceivedSeriesNumber);
    m_nCanvasValue = StitchedCanvasValue(*m_pTemplate);
    m_points.assign(m_images.size(), {});
    m_strSeriesUID = LDicomUID::Derive(kSeriesBranch, SeriesKey(m_images));
    if (!PlaceAtProposal())
        PlaceAsBands();
    return true;
}

void ExamSet::Clear()
{
    m_images.clear();
    m_placements.clear();
    m_points.clear();
    m_proposal = {};
    StartSeams({}, false);
    m_pTemplate.reset();
    m_strSeriesUID.clear();
    m_strReceivedImageType.clear();
    m_strReceivedSeriesDescription.clear();
    m_nReceivedSeriesNumber = 0;
    m_nCanvasValue = 0;
    m_bSavedWindow = false;
    m_lastSave.reset();
    m_nSaves = 0;
    m_strSeriesDate.clear();
    m_strSeriesTime.clear();
}

void ExamSet::SetSavedWindow(int width, int center)
{
    m_bSavedWindow = true;
    m_nSavedWindowWidth = width;
    m_nSavedWindowCenter = center;
}

std::vector<std::string> ExamSet::GetFiles() const
{
    std::vector<std::string> files;
    for (const ExamImage& image : m_images)
        files.push_back(image.info.strPath);
    return files;
}

ExamKey ExamSet::GetKey() const { return m_images.empty() ? ExamKey{} : KeyOf(m_images.front().info); }

const std::string& ExamSet::GetPatientID() const
{
    static const std::string kNone;
    return m_images.empty() ? kNone : m_images.front().info.strPatientID;
}

void ExamSet::SetPlacement(int id, ExamPlacement placement) { m_placements.at(id) = placement; }

void ExamSet::SetReferencePoint(int id, std::optional<ExamPixel> point) { m_points.at(id) = point; }

void ExamSet::PlaceAsBands()
{
    int widest = 0;
    for (const ExamImage& image : m_images)
        widest = std::max(widest, image.info.nColumns);
    m_placements.clear();
    int top = 0;
    for (const ExamImage& image : m_images) {
        m_placements.push_back({(widest - image.info.nColumns) / 2, top});
        top += image.info.nRows;
    }
    std::vector<ExamSeam> seams;
    for (int id = 1; id < GetCount(); ++id)
        seams.push_back({id - 1, id, 0, false});
    StartSeams(std::move(seams), true);
}

const ExamProposal& ExamSet::Propose()
{
    if (m_proposal.bComputed)
        return m_proposal;
    std::vector<const ExamImage*> images;
    for (const ExamImage& image : m_images)
        images.push_back(&image);
    const ExamArrangement arrangement = ProposeExamArrangement(images);
    m_proposal = arrangement.proposal;
    // The ids stay; a proposal that would reorder them still places each image where it fits.
    return m_proposal;
}

bool ExamSet::PlaceAtProposal()
{
    if (!m_proposal.bPlaced || m_proposal.placements.size() != m_images.size())
        return false;
    m_placements = m_proposal.placements;
    StartSeams(m_proposal.seams, false);
    return true;
}

void ExamSet::StartSeams(std::vector<ExamSeam> seams, bool stacked)
{
    m_seams = std::move(seams);
    m_seamChecked.assign(m_seams.size(), false);
    m_bStacked = stacked;
}

std::vector<int> ExamSet::UncheckedSeams() const
{
    std::vector<int> numbers;
    for (size_t k = 0; k < m_seams.size(); ++k)
        if (!m_seams[k].bConfident && !m_seamChecked[k])
            numbers.push_back(int(k) + 1);
    return numbers;
}

void ExamSet::MarkSeamChecked(int k)
{
    if (k >= 1 && size_t(k) <= m_seams.size())
        m_seamChecked[size_t(k) - 1] = true;
}

bool ExamSet::MoveImage(int id, ExamPlacement placement)
{
    SetPlacement(id, placement);
    bool newly = false;
    for (size_t k = 0; k < m_seams.size(); ++k)
        if ((m_seams[k].nUpperId == id || m_seams[k].nLowerId == id) && !m_seamChecked[k]) {
            m_seamChecked[k] = true;
            newly = true;
        }
    return newly;
}

std::vector<uint16_t> ExamSet::Stitch(int* width, int* height) const
{
    std::vector<StitchLayer> layers;
    for (int id = 0; id < GetCount(); ++id) {
        const ExamImage& image = m_images[id];
        StitchLayer layer;
        layer.nImageId = id;
        layer.nOrder = id;
        layer.nX = m_placements[id].x;
        layer.nY = m_placements[id].y;
        layer.nColumns = image.info.nColumns;
        layer.nRows = image.info.nRows;
        if (m_points[id]) {
            layer.nPointX = layer.nX + m_points[id]->x;
            layer.nPointY = layer.nY + m_points[id]->y;
        }
        layer.pPixels = image.pixels.data();
        layer.nPixelCount = image.pixels.size();
        layers.push_back(layer);
    }
    const StitchRule rule = GetCount() == 2 ? StitchRule::TwoImages : StitchRule::ThreeImages;
    int w = 0, h = 0;
    std::unique_ptr<uint16_t[]> pixels = StitchLayers(layers, rule, &w, &h, m_nCanvasValue);
    if (!pixels)
        return {};
    *width = w;
    *height = h;
    return std::vector<uint16_t>(pixels.get(), pixels.get() + static_cast<size_t>(w) * h);
}

std::string ExamSet::DerivationText() const
{
    std::string text = kStitchDerivationPrefix + std::to_string(GetCount()) + " images; offsets (x,y)";
    for (const ExamPlacement& p : m_placements)
        text += " " + std::to_string(p.x - m_placements.front().x) + "," + std::to_string(p.y - m_placements.front().y);
    return text;
}

std::string ExamSet::NewInstanceUID() { return LDicomUID::Generate(kInstanceBranch); }

bool ExamSet::Save(const std::string& path, const std::string& sopInstanceUID, std::string* error)
{
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!m_pTemplate) {
        *error = "no examination loaded";
        return false;
    }
    int width = 0, height = 0;
    const std::vector<uint16_t> pixels = Stitch(&width, &height);
    if (pixels.empty()) {
        *error = "the arrangement gives no image";
        return false;
    }
    DerivedImageFacts facts;
    for (const ExamImage& image : m_images)
        facts.sources.push_back({image.info.strSOPClassUID, image.info.strSOPInstanceUID});
    facts.strDerivationDescription = DerivationText();
    facts.strSeriesUID = m_strSeriesUID;
    facts.strSOPInstanceUID = sopInstanceUID;
    facts.nInstanceNumber = m_nSaves + 1;
    facts.strSeriesDate = m_strSeriesDate;
    facts.strSeriesTime = m_strSeriesTime;
    facts.strImageType = StitchedImageType(m_strReceivedImageType);
    facts.nSeriesNumber = StitchedSeriesNumber(m_nReceivedSeriesNumber);
    facts.strSeriesDescription = StitchedSeriesDescription(m_strReceivedSeriesDescription);
    facts.nCanvasValue = m_nCanvasValue;
    facts.bWindow = m_bSavedWindow;
    facts.nWindowWidth = m_nSavedWindowWidth;
    facts.nWindowCenter = m_nSavedWindowCenter;
    if (!MakeDerivedImage(*m_pTemplate, pixels.data(), width, height, facts, error))
        return false;

    // The toolkit writes beside the target and renames: the sender never meets half a file.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (m_pTemplate->SaveDS(path, LDicomDS::SAVE_AS_LOADED) != 0) {
        *error = "could not write " + path;
        return false;
    }
    if (m_nSaves++ == 0) {
        m_strSeriesDate = ReadDsText(*m_pTemplate, TAG_SERIES_DATE);
        m_strSeriesTime = ReadDsText(*m_pTemplate, TAG_SERIES_TIME);
    }
    m_lastSave = CurrentSavedState();
    return true;
}

ExamSet::SavedState ExamSet::CurrentSavedState() const
{
    return {m_placements, m_points, m_bSavedWindow, m_nSavedWindowWidth, m_nSavedWindowCenter};
}

bool ExamSet::IsUnchangedSinceSave() const { return m_lastSave && *m_lastSave == CurrentSavedState(); }
