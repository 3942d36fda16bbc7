#pragma once
// The picture area: the examination's two or three images as layers of the model's arrangement
// in full-resolution pixels, shown whole (fit) or zoomed and panned, dragged, windowed and
// pointed. The operator's moves and points go to the model as edits.
#include "view/clayerinfo.h"
#include "view/layermodel.h"
#include "view/screenpicture.h"
#include "imaging/stitch.h"
#include "view/viewtransform.h"

#include <QImage>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

// The dialog's options the view obeys and the controls it lights. Ids are image ids (0, 1, 2).
class PlavexCtrlOwner {
public:
    virtual ~PlavexCtrlOwner() = default;
    virtual int GetFixHorizontal() const = 0;
    virtual int GetFixVertical() const = 0;
    virtual int GetFixImages() const = 0;
    virtual int GetSetPoint(int id) const = 0;     // state of "Set 1st/2nd/3rd point"
    virtual int GetPointTaken(int id) const = 0;  // how many clicks that box has taken
    virtual void SetPointTaken(int id, int taken) = 0;
    virtual void SelectLayerButton(int id) = 0;
    virtual void SetTitle(const std::string& title) = 0;
};

// A seam between two neighbouring layers, as the dialog has it shown; numbered from 1 by its
// place in the list, top to bottom.
struct SeamMark {
    int nUpperId = 0;
    int nLowerId = 0;
    bool bDoubtful = false;  // uncertain and not yet checked: marked, and first for the jump
};

class CPlavexCtrl : public QWidget {
    Q_OBJECT
public:
    // Zoom never goes below the whole arrangement, nor beyond this many screen pixels per image
    // pixel.
    static constexpr double kMaxScale = 8.0;
    static constexpr double kWheelStep = 1.25;  // zoom per wheel notch

    explicit CPlavexCtrl(QWidget* parent = nullptr);
    ~CPlavexCtrl() override;

    // The dialog; null skips every step that needs it.
    void SetOwner(PlavexCtrlOwner* owner) { m_pOwner = owner; }
    PlavexCtrlOwner* GetOwner() const { return m_pOwner; }

    // One layer per image of the model, each at its received window, shown whole; null empties
    // the view. The model outlives its time here. false, and no layers, when an image has no
    // reduced picture.
    bool SetModel(LayerModel* model);
    LayerModel* GetModel() const { return m_pModel; }
    int GetImageCount() const { return m_pModel ? m_pModel->LayerCount() : 0; }
    // The middle image of three takes two points, one for each of its seams.
    bool TakesTwoPoints(int imageId) const { return GetImageCount() == 3 && imageId == 1; }

    // Layer list
    bool AddLayer(CLayerInfo& layer);
    CLayerInfo* FindLayer(int imageId);
    const CLayerInfo* FindLayer(int imageId) const;
    bool ShowLayer(int imageId, uint8_t visible);
    // The layer's reference point goes from the model, its marker from the view.
    CLayerInfo* ResetLayerPoint(int imageId);
    bool RemoveLayer(int imageId);
    void RemoveAllLayers();
    bool SortLayers();
    const std::vector<CLayerInfo>& GetLayers() const { return m_layers; }

    void EnableLayerTips(bool enable);
    const std::string& GetCurrentTipText() const { return m_strTip; }
    // Sort, fit again unless the operator zoomed, repaint: after any change of the model.
    bool Refresh();

    // Where the model puts the layer's image: its full-resolution rectangle in the arrangement,
    // which is also where a click takes it; empty without it.
    QRect LayerRect(int imageId) const;
    // The union of all layers' rectangles (empty without layers).
    QRect GetArrangementRect() const;

    // View transform
    const ViewTransform& GetTransform() const { return m_transform; }
    bool IsFitting() const { return m_bFitting; }
    void Fit();
    void ZoomAt(QPointF screen, double factor);
    void PanBy(QPointF screenDelta);
    // The full-resolution pixel under a screen point.
    QPoint ImagePointAt(QPointF screen) const;

    // The layer the arrows move (its layer button lit); -1 when none.
    void SelectLayer(int imageId);
    int GetSelectedLayer() const { return m_nSelected; }
    // Moves the selected layer by full-resolution pixels, as far as the fix boxes allow; false
    // when none is selected.
    bool MoveSelectedLayer(int dx, int dy);

    // One window step: every layer takes the stepped window of `referenceId` (linked), or only
    // that layer changes (`single`).
    void StepWindow(int referenceId, int dX, int dY, bool ctrl, bool single);
    // Every layer back to the window it was received with.
    void RestoreReceivedWindows();
    // The window the operator sees and a save writes: the selected layer's, else the first
    // layer's; with matched brightness the others are matched to that layer.
    bool GetShownWindow(int* windowWidth, int* windowLevel) const;

    static void ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                                 int bitsStored, int windowWidth, int windowLevel);

    // Merge, one edit: moves image 2 so its point meets image 1's, then image 3 so its point
    // meets image 2's, each pair only when both its points are set. The middle image of three
    // has a point for each seam: one in its upper half meets image 1's, one in its lower half
    // image 3's (the last taken in each half). Returns how many layers moved.
    int AlignByPoints();
    // Full-resolution stitch of the arrangement; null without layers or pixels.
    std::unique_ptr<uint16_t[]> StitchTwoImages(int* width, int* height);
    std::unique_ptr<uint16_t[]> StitchThreeImages(int* width, int* height);
    // The layers as the stitch sees them, with the model's full-resolution pixels.
    std::vector<StitchLayer> GetStitchLayers() const;

    // How many clicks the armed point box of this id has taken with this one, which it counts:
    // a box takes one, the middle image's of three two (one for each seam); 0 when it takes none.
    int ClaimPointCapture(int imageId);

    // Matched brightness (cplavexctrltone.cpp): each layer shown with a gain and offset that
    // bring its values to its neighbour's where they overlap, chained along the stack from the
    // reference layer, which is shown as it is. Display only; off unless turned on.
    void SetMatchedBrightness(bool on);
    bool IsMatchedBrightness() const { return m_bMatched; }
    // The layer the others are matched to: the one whose window the saved image takes (the
    // selected one, else the first); -1 without layers.
    int GetReferenceLayer() const;

    // Seams (cplavexctrlseams.cpp)
    void SetSeams(std::vector<SeamMark> seams);
    const std::vector<SeamMark>& GetSeams() const { return m_seams; }
    // Where the two layers of a seam overlap in the arrangement, or the line or gap between them
    // when they do not; empty when a layer is missing.
    QRect SeamRect(int index) const;
    // Centres the next doubtful seam after the one shown last (else simply the next) at one
    // screen pixel per image pixel. Returns its index; -1 without seams.
    int ShowNextSeam();
    // The seam ShowNextSeam centred while the view has been neither zoomed nor panned since;
    // -1 otherwise.
    int GetSeamInSight() const;
    // Check view: each seam's overlap shows the difference of the two layers' shown values,
    // mid-grey where they agree. Nothing else changes.
    void SetCheckView(bool on);
    bool IsCheckView() const { return m_bCheckView; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // painting (cplavexctrlpaint.cpp)
    void DrawLayer(QPainter& painter, const CLayerInfo& layer);
    void DrawMarkers(QPainter& painter) const;
    void DrawSeamDifferences(QPainter& painter);
    void DrawSeamMarks(QPainter& painter) const;
    QRectF ScreenRect(const CLayerInfo& layer) const;
    // The layer's own pixels over a screen area inside it, through its window and tone; null
    // without them.
    QImage RenderFullArea(const CLayerInfo& layer, const LayerImage& image, const QRect& area);
    // The display table of the layer's full-resolution pixels, kept while nothing it was built
    // from changes.
    const std::vector<QRgb>& FullTable(const CLayerInfo& layer, const LayerImage& image);
    // Gains and offsets for the arrangement as it lies, recomputed only when a layer has moved
    // or the option changed; the pictures follow.
    void UpdateTones();
    // The point of image `id` meant for its seam with image `neighbour`.
    std::optional<QPoint> SeamPoint(int id, int neighbour) const;

    // mouse (cplavexctrlmouse.cpp)
    CLayerInfo* HitTest(QPointF screen, bool movableOnly);
    void LeftPress(QPointF pos);
    void RightPress(QPointF pos, bool single);
    void DragStep(QPointF pos);
    void UpdateTip(QPointF pos, const QPoint& globalPoint);
    void ReleaseGrabbed();
    void EndGestures();

    // The operator's move of a layer: an edit of the model; the drag anchor follows.
    void MoveLayerBy(CLayerInfo& layer, int dx, int dy);
    // What of a move the fix boxes let through, for drags and arrows alike: nothing with "Fix
    // images", only the vertical part with "Fix horizontally", only the horizontal with "Fix
    // vertical".
    QPoint AllowedMove(int dx, int dy) const;
    void FitTransform();
    void ShowWindowTitle(int windowWidth, int windowLevel) const;
    bool RenderPicture(CLayerInfo& layer);
    std::unique_ptr<uint16_t[]> Stitch(StitchRule rule, int* width, int* height);

    std::vector<CLayerInfo> m_layers;
    uint8_t m_bTipsEnabled = 0;
    uint8_t m_bDragging = 0;
    std::string m_strTip;
    QRgb m_crBackground = qRgb(0, 0, 0);
    int m_nSelected = -1;
    ViewTransform m_transform;
    bool m_bFitting = true;
    // gestures in progress
    bool m_bSpaceHeld = false;
    bool m_bPanning = false;
    QPointF m_panLast;
    int m_nWindowRef = -1;  // image id whose window a right drag steps; -1 when none
    bool m_bWindowSingle = false;
    QPointF m_windowLast;
    // zoomed pictures by image id, reused while nothing they were made from changes
    std::map<int, ScreenPicture> m_screenPictures;
    // seams
    std::vector<SeamMark> m_seams;
    int m_nShownSeam = -1;            // the one ShowNextSeam centred last
    ViewTransform m_seamTransform;   // the transform it left
    bool m_bCheckView = false;
    // matched brightness
    bool m_bMatched = false;
    std::vector<QPoint> m_tonePlacements;  // by image id, what the tones were computed for
    int m_nToneReference = -1;             // and the reference they were chained from
    std::map<int, DisplayTableCache> m_fullTables;  // by image id
    PlavexCtrlOwner* m_pOwner = nullptr;
    LayerModel* m_pModel = nullptr;
};
