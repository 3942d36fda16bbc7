#pragma once
// The picture area: two or three layers in horizontal bands, dragged, windowed and pointed.
#include "view/clayerinfo.h"
#include "view/stitch.h"

#include <QImage>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QPainter;

// Pixels the owner holds for one image id.
struct CPixelSpan {
    const uint16_t* pData = nullptr;
    size_t nCount = 0;  // number of values at pData
};

// What the view reads of and asks of its dialog. Ids are image ids (0, 1, 2).
class CPlavexCtrlOwner {
public:
    virtual ~CPlavexCtrlOwner() = default;
    virtual int GetFixHorizontal() const = 0;
    virtual int GetFixVertical() const = 0;
    virtual int GetFixImages() const = 0;
    virtual int GetSetPoint(int id) const = 0;     // state of "Set 1st/2nd/3rd point"
    virtual int GetPointTaken(int id) const = 0;
    virtual void SetPointTaken(int id, int taken) = 0;
    virtual CPixelSpan GetReducedPixels(int id) const = 0;  // empty span when none
    virtual CPixelSpan GetFullPixels(int id) const = 0;
    virtual void SelectLayerButton(int id) = 0;
    virtual bool SetFixImages(int value) = 0;
    virtual void SetTitle(const std::string& title) = 0;
};

class CPlavexCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPlavexCtrl(QWidget* parent = nullptr);
    ~CPlavexCtrl() override;

    // The dialog; null skips every step that needs it.
    void SetOwner(CPlavexCtrlOwner* owner) { m_pOwner = owner; }
    CPlavexCtrlOwner* GetOwner() const { return m_pOwner; }

    // Layer list
    bool AddLayer(CLayerInfo& layer);
    CLayerInfo* FindLayer(int imageId);
    bool ShowLayer(int imageId, uint8_t visible);
    CLayerInfo* ResetLayerPoint(int imageId);
    bool RemoveLayer(int imageId);
    void RemoveAllLayers();
    bool SortLayers();
    const std::vector<CLayerInfo>& GetLayers() const { return m_layers; }

    void SetImageCount(int n) { m_nImageCount = n; }
    int GetImageCount() const { return m_nImageCount; }
    // Client height ÷ image count; 0 without bands.
    int GetBandHeight() const;
    void EnableLayerTips(bool enable);
    const std::string& GetCurrentTipText() const { return m_strTip; }
    // Region (0, 0, scaled width, band height); the caller moves it to the layer's position.
    bool BuildLayerRegion(CLayerInfo* layer) const;
    // Sort, rebuild the background picture, repaint.
    bool Refresh();
    const QImage& GetBackground() const { return m_background; }

    void MoveTopLayerLeft(int step) { MoveTopLayer(-step, 0); }
    void MoveTopLayerRight(int step) { MoveTopLayer(step, 0); }
    void MoveTopLayerUp(int step) { MoveTopLayer(0, -step); }
    void MoveTopLayerDown(int step) { MoveTopLayer(0, step); }

    static void ApplyWindowLevel(const uint16_t* source, uint8_t* target, int width, int height,
                                 int bitsStored, int windowWidth, int windowLevel);

    // Where a layer lies in the arrangement, in full-resolution pixels (its top-left), and its
    // reference point likewise (0 = none). The reduction factor of the display pictures relates
    // them to the control's pixels; a placement set here reads back exactly until the layer moves.
    void SetReduction(int factor) { m_nReduction = factor; }
    bool SetLayerPlacement(int imageId, int x, int y);
    bool GetLayerPlacement(int imageId, int* x, int* y) const;
    bool GetLayerPoint(int imageId, int* x, int* y) const;

    // Moves the second layer so its reference point meets the first's, then fixes the images.
    int AlignByPoints();
    // Full-resolution stitch of the arrangement; null without owner, layers or pixels.
    std::unique_ptr<uint16_t[]> StitchTwoImages(int* width, int* height, int scale);
    std::unique_ptr<uint16_t[]> StitchThreeImages(int* width, int* height, int scale);
    // The layers as the stitch sees them, with the owner's full-resolution pixels.
    std::vector<CStitchLayer> GetStitchLayers() const;

    // 1 when the armed point box of this id has not yet taken its click; marks it taken.
    int ClaimPointCapture(int imageId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool RebuildBackground();
    bool DrawLayer(QPainter& painter, const CLayerInfo& layer) const;
    CLayerInfo* HitTest(const QPoint& point, bool movableOnly);
    void MoveTopLayer(int dx, int dy);
    void DragStep(const QPoint& point);
    void WindowStep(const QPoint& point, bool ctrl);
    void UpdateTip(const QPoint& point, const QPoint& globalPoint);
    void ReleaseGrabbed();
    std::unique_ptr<uint16_t[]> Stitch(StitchRule rule, int* width, int* height, int scale);
    // Band height ÷ the layer's picture height, as the stitch scales; 0 when it cannot be scaled.
    float LayerScale(const CLayerInfo& layer) const;
    int ToFullResolution(int control, float r) const;
    const CLayerInfo* FindLayerConst(int imageId) const;

    struct ExactPlacement {
        int nX, nY;                // full resolution, as set
        int nControlX, nControlY;  // where that put the layer
    };
    std::map<int, ExactPlacement> m_exact;  // by image id
    int m_nReduction = 1;

    QImage m_background;
    std::vector<CLayerInfo> m_layers;
    uint8_t m_bTipsEnabled = 0;
    uint8_t m_bDragging = 0;
    std::string m_strTip;
    QRgb m_crBackground = qRgb(0, 0, 0);
    int m_nLastX = 0;
    int m_nLastY = 0;
    int m_nImageCount = 0;
    CPlavexCtrlOwner* m_pOwner = nullptr;
};
