#include "view/clayerinfo.h"

CLayerInfo::CLayerInfo(const CLayerInfo& other)
{
    *this = other;
}

CLayerInfo& CLayerInfo::operator=(const CLayerInfo& other)
{
    if (this == &other)
        return *this;
    m_nImageId = other.m_nImageId;
    m_nOrder = other.m_nOrder;
    m_strTip = other.m_strTip;
    m_bVisible = other.m_bVisible;
    m_bRegionValid = other.m_bRegionValid;
    m_bMovable = other.m_bMovable;
    m_bGrabbed = other.m_bGrabbed;
    m_nAnchorX = other.m_nAnchorX;
    m_nAnchorY = other.m_nAnchorY;
    m_nX = other.m_nX;
    m_nY = other.m_nY;
    m_nColumns = other.m_nColumns;
    m_nRows = other.m_nRows;
    m_nBitsStored = other.m_nBitsStored;
    m_nWindowWidth = other.m_nWindowWidth;
    m_nWindowLevel = other.m_nWindowLevel;
    m_nReduction = other.m_nReduction;
    m_nReceivedWidth = other.m_nReceivedWidth;
    m_nReceivedLevel = other.m_nReceivedLevel;
    m_bPointSet = other.m_bPointSet;
    m_nPointX = other.m_nPointX;
    m_nPointY = other.m_nPointY;
    // QImage and QRegion are values (copy on write): the copy never shares pixels it can change.
    if (!other.m_bitmap.isNull())
        m_bitmap = other.m_bitmap;
    if (m_bRegionValid) {
        if (other.m_rgn.isEmpty())
            m_bRegionValid = 0;  // a flag without a region must not take part in hit tests
        else
            m_rgn = other.m_rgn;
    }
    return *this;
}

CLayerInfo::~CLayerInfo() = default;

void CLayerInfo::MoveBy(int dx, int dy)
{
    m_nX += dx;
    m_nY += dy;
    m_nAnchorX += dx;
    m_nAnchorY += dy;
    m_rgn.translate(dx, dy);
}
