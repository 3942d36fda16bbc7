// Matched brightness: plates read at different exposures shown with the gain and offset that
// make their seams disappear as steps. The tones go into the layers' display tables; the pixels,
// the windows and the stitch never see them.
#include "view/cplavexctrl.h"

#include "view/matchedtone.h"

#include <algorithm>

void CPlavexCtrl::SetMatchedBrightness(bool on)
{
    m_bMatched = on;
    update();  // the tones follow at the paint
}

int CPlavexCtrl::GetReferenceLayer() const
{
    // Shown as it is, so that the window saved is the window seen on it.
    if (FindLayer(m_nSelected))
        return m_nSelected;
    return m_layers.empty() ? -1 : m_layers.front().m_nImageId;
}

void CPlavexCtrl::UpdateTones()
{
    // The arrangement the tones are for, by image id; empty while the option is off.
    std::vector<QPoint> placements;
    std::vector<ToneLayer> stack;
    std::vector<int> ids;
    for (int id = 0; m_bMatched && m_pModel && id < m_pModel->LayerCount(); ++id) {
        const CLayerInfo* layer = FindLayer(id);
        if (!layer)
            continue;
        const LayerImage image = m_pModel->Image(id);
        placements.push_back(m_pModel->Placement(id));
        stack.push_back({image.reduced.pData, layer->m_bitmap.width(), layer->m_bitmap.height(), image.nReduction,
                         placements.back(), image.nBitsStored});
        ids.push_back(id);
    }
    const int referenceId = GetReferenceLayer();
    if (placements == m_tonePlacements && referenceId == m_nToneReference)
        return;
    m_tonePlacements = placements;
    m_nToneReference = referenceId;
    const auto reference = std::find(ids.begin(), ids.end(), referenceId);
    const std::vector<Tone> tones = MatchedTones(stack, size_t(reference - ids.begin()));
    for (CLayerInfo& layer : m_layers) {
        const auto at = std::find(ids.begin(), ids.end(), layer.m_nImageId);
        const Tone tone = at == ids.end() ? Tone{} : tones[size_t(at - ids.begin())];
        if (layer.m_tone == tone)
            continue;
        const Tone before = layer.m_tone;
        layer.m_tone = tone;
        // Without its reduced pixels the picture cannot follow; the layer keeps its tone.
        if (!RenderPicture(layer))
            layer.m_tone = before;
    }
}
