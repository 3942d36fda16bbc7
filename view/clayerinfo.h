#pragma once
// What the view keeps of one image beside the model: its stacking order, its display picture at
// the current window and tone, the window itself and the state of a drag. Where the image lies
// and its reference points are the model's.
#include "view/windowlevel.h"

#include <QImage>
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

    int m_nImageId = 0;
    int m_nOrder = 0;
    std::string m_strTip;
    uint8_t m_bVisible = 0;
    uint8_t m_bMovable = 1;
    uint8_t m_bGrabbed = 0;
    int m_nAnchorX = 0;  // arrangement point under the mouse at the last drag step
    int m_nAnchorY = 0;
    QImage m_bitmap;  // display picture of the reduced image at the current window and tone
    int m_nBitsStored = 14;
    int m_nWindowWidth = 16383;
    int m_nWindowLevel = 8192;
    int m_nReceivedWidth = 16383;  // window values as received, restored on request
    int m_nReceivedLevel = 8192;
    Tone m_tone;  // matched brightness; identity when off
};
