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
    m_bMovable = other.m_bMovable;
    m_bGrabbed = other.m_bGrabbed;
    m_nAnchorX = other.m_nAnchorX;
    m_nAnchorY = other.m_nAnchorY;
    m_nBitsStored = other.m_nBitsStored;
    m_nWindowWidth = other.m_nWindowWidth;
    m_nWindowLevel = other.m_nWindowLevel;
    m_nReceivedWidth = other.m_nReceivedWidth;
    m_nReceivedLevel = other.m_nReceivedLevel;
    m_tone = other.m_tone;
    // QImage is a value (copy on write): the copy never shares pixels it can change.
    if (!other.m_bitmap.isNull())
        m_bitmap = other.m_bitmap;
    return *this;
}

CLayerInfo::~CLayerInfo() = default;
