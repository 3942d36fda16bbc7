#pragma once
// One examination: its two or three received images, their top-to-bottom order, where each lies
// in the stitched image (full-resolution pixels), the automatic alignment proposal, the stitch
// and the derived image saved from it. Knows no widgets; the dialog shows and drives it, and
// `plavex stitch` runs it headless.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exam/examimage.h"

class LDicomDS;

struct ExamImage {
    ExamImageInfo info;
    std::vector<uint16_t> pixels;  // nColumns × nRows values as received, row 0 at the top
    int nBitsStored = 14;
    int nWindowCenter = 8192;
    int nWindowWidth = 16383;
};

// Top-left of an image in the arrangement, full-resolution pixels.
struct ExamPlacement {
    int x = 0;
    int y = 0;
    bool operator==(const ExamPlacement& o) const { return x == o.x && y == o.y; }
    bool operator!=(const ExamPlacement& o) const { return !(*this == o); }
};

// A pixel of one image itself: its column and row.
struct ExamPixel {
    int x = 0;
    int y = 0;
    bool operator==(const ExamPixel& o) const { return x == o.x && y == o.y; }
};

// Where two neighbouring images of the proposal meet, and how sure the alignment is of it.
struct ExamSeam {
    int nUpperId = 0;
    int nLowerId = 0;
    double dScore = 0;  // confidence 0..1
    bool bConfident = false;
};

struct ExamProposal {
    bool bComputed = false;
    bool bPlaced = false;                  // the placements are the best found, confident or not
    bool bConfident = false;               // every seam confident
    double dConfidence = 0;                // the weakest seam's score, 0..1
    std::vector<ExamPlacement> placements;  // by image id
    std::vector<ExamSeam> seams;            // top to bottom; empty when not placed
};

class ExamSet {
public:
    enum : int { kMinImages = 2, kMaxImages = 3 };

    ExamSet();
    ~ExamSet();
    ExamSet(const ExamSet&) = delete;
    ExamSet& operator=(const ExamSet&) = delete;

    // Reads 2 or 3 files as one examination: they must share patient, study and modality, be
    // 16-bit grey images and be different images. Image ids follow the order top to bottom: the
    // proposal's when `align` is set and it found a placement, otherwise Instance Number, then acquisition/content time, then file name.
    // The layers start at the proposal when it found a placement, confident or not, else in
    // bands. false: nothing is
    // kept and *error names the file and the reason.
    bool Load(const std::vector<std::string>& files, bool align, std::string* error);

    int GetCount() const { return static_cast<int>(m_images.size()); }
    const ExamImage& GetImage(int id) const { return m_images.at(id); }
    // The received files that make up this examination (its own, nothing else), by image id.
    std::vector<std::string> GetFiles() const;
    ExamKey GetKey() const;
    const std::string& GetPatientID() const;

    ExamPlacement GetPlacement(int id) const { return m_placements.at(id); }
    void SetPlacement(int id, ExamPlacement placement);
    // A reference point of the image for the two-image seam, in its own pixels, so that it
    // moves with the image; none by default.
    void SetReferencePoint(int id, std::optional<ExamPixel> point);
    std::optional<ExamPixel> GetReferencePoint(int id) const { return m_points.at(id); }
    // One image under the other, centred, no overlap: the layout without alignment.
    void PlaceAsBands();
    // Computes the proposal once (when Load did not).
    const ExamProposal& Propose();
    const ExamProposal& GetProposal() const { return m_proposal; }
    // Back to the proposal; false, nothing moved, when it found no placement. What the operator
    // checked was another placement: every seam is unchecked again.
    bool PlaceAtProposal();

    // The seams of the layout, top to bottom; seam k (from 1) is element k - 1. At the proposal
    // they are its seams; in bands one lies between each band and the next, none confident.
    const std::vector<ExamSeam>& GetSeams() const { return m_seams; }
    // The layout is the bands: no placement was found, or none was looked for.
    bool IsStacked() const { return m_bStacked; }
    // Numbers of the seams that are not confident and that the operator has not checked.
    std::vector<int> UncheckedSeams() const;
    // The operator has looked at seam k closely enough to vouch for it.
    void MarkSeamChecked(int k);
    // The operator put image id there (drag, arrows, Merge): each seam of it counts as checked.
    // true when that checked a seam that was not before.
    bool MoveImage(int id, ExamPlacement placement);

    // Undo and redo of the operator's edits (drags, arrows, Merge, Auto): RememberArrangement
    // before each; Undo goes back to the last arrangement that differs from this one, Redo
    // forward again. false when there is nothing to go to.
    void RememberArrangement();
    bool UndoArrangement();
    bool RedoArrangement();

    // The stitched image by the station's stitch rules, every pixel a received one but the canvas
    // outside the images, which is black in the template's photometric interpretation
    // (StitchedCanvasValue); empty when the arrangement leaves nothing.
    std::vector<uint16_t> Stitch(int* width, int* height) const;
    // "Stitched from 3 images; offsets (x,y) 0,0 3,2380 -5,4790"
    std::string DerivationText() const;

    // Window Center/Width the saved image opens with; without a call, the template's stay.
    void SetSavedWindow(int width, int center);

    // A fresh SOP Instance UID for the next save: every save is an instance of its own.
    static std::string NewInstanceUID();
    // Stitches and writes the derived image to path under that SOP Instance UID (the
    // examination's Series Instance UID stays), as the next Instance Number of the series, which
    // keeps the Series Date/Time of its first save. false with *error on failure; the file is
    // then not there.
    bool Save(const std::string& path, const std::string& sopInstanceUID, std::string* error);
    const std::string& GetSeriesUID() const { return m_strSeriesUID; }
    int GetSaveCount() const { return m_nSaves; }
    // Saved, and a save now would write the image the last one wrote (the same placements,
    // reference points and window): an undo back to it counts.
    bool IsUnchangedSinceSave() const;

private:
    void Clear();
    // A new layout: these seams, nothing checked.
    void StartSeams(std::vector<ExamSeam> seams, bool stacked);

    // What undo and redo move between: the layout with its seams and what was checked of them.
    struct Arrangement {
        std::vector<ExamPlacement> placements;
        std::vector<ExamSeam> seams;
        std::vector<bool> checked;
        bool bStacked = false;
        bool SameLayout(const Arrangement& o) const { return placements == o.placements; }
    };
    Arrangement CurrentArrangement() const;
    void Restore(const Arrangement& arrangement);
    // From `from` back to the last arrangement that differs from this one, this one onto `to`.
    bool Step(std::vector<Arrangement>& from, std::vector<Arrangement>& to);

    std::vector<ExamImage> m_images;
    std::vector<ExamPlacement> m_placements;
    std::vector<std::optional<ExamPixel>> m_points;
    ExamProposal m_proposal;
    std::vector<ExamSeam> m_seams;
    std::vector<bool> m_seamChecked;  // by seam, as m_seams
    bool m_bStacked = false;
    std::vector<Arrangement> m_undo, m_redo;
    // What a save writes besides what was received.
    struct SavedState {
        std::vector<ExamPlacement> placements;
        std::vector<std::optional<ExamPixel>> points;
        bool bWindow = false;
        int nWindowWidth = 0;
        int nWindowCenter = 0;
        bool operator==(const SavedState& o) const
        {
            return placements == o.placements && points == o.points && bWindow == o.bWindow &&
                   nWindowWidth == o.nWindowWidth && nWindowCenter == o.nWindowCenter;
        }
    };
    SavedState CurrentSavedState() const;
    std::optional<SavedState> m_lastSave;
    int m_nSaves = 0;
    std::string m_strSeriesDate, m_strSeriesTime;  // of the first save
    std::unique_ptr<LDicomDS> m_pTemplate;  // the bottom image's data set
    std::string m_strSeriesUID;
    // The template's own values, which the derived ones are made from at every save.
    std::string m_strReceivedImageType;
    std::string m_strReceivedSeriesDescription;
    int m_nReceivedSeriesNumber = 0;
    uint16_t m_nCanvasValue = 0;  // the stitch's pixels outside the images
    bool m_bSavedWindow = false;
    int m_nSavedWindowWidth = 0;
    int m_nSavedWindowCenter = 0;
};
