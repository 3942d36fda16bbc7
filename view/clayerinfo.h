#pragma once
// One received image as shown in the view: its place in the arrangement, its reduced picture,
// its hit region, its window values and the reference point clicked for alignment. Positions,
// anchor, region and point are full-resolution image pixels, whatever the view's zoom.
#include <QImage>
#include <QRegion>
#include <cstdint>
#include <string>

class CLayerInfo {
public:
    CLayerInfo() = default;
    CLayerInfo(const CLayerInfo& other);
    CLayerInfo& operator=(const CLayerInfo& other);
    virtual ~CLayerInfo();

    // The only order of the list: by stacking order.
    bool operator<(const CLayerInfo& other) const { return m_nOrder < other.m_nOrder; }

    // Moves position, anchor and region together, so the region keeps covering the picture.
    void MoveBy(int dx, int dy);

    int m_nImageId = 0;
    int m_nOrder = 0;
    std::string m_strTip;
    uint8_t m_bVisible = 0;
    uint8_t m_bRegionValid = 0;
    uint8_t m_bMovable = 1;
    uint8_t m_bGrabbed = 0;
    int m_nAnchorX = 0;  // image point under the mouse at the last drag step
    int m_nAnchorY = 0;
    int m_nX = 0;  // top-left corner in the arrangement
    int m_nY = 0;
    QImage m_bitmap;  // display picture of the reduced image at the current window
    int m_nReduction = 1;  // full-resolution pixels per display-picture pixel
    QRegion m_rgn;    // hit region: the image's rectangle in the arrangement
    int m_nColumns = 0;
    int m_nRows = 0;
    int m_nBitsStored = 14;
    int m_nWindowWidth = 16383;
    int m_nWindowLevel = 8192;
    int m_nReceivedWidth = 16383;  // window values as received, restored on request
    int m_nReceivedLevel = 8192;
    uint8_t m_bPointSet = 0;
    int m_nPointX = 0;  // reference point: column and row of the image itself
    int m_nPointY = 0;
};
