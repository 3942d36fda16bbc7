#include "viewfixture.h"

#include "tests/support/qtenvironment.h"

#include "view/windowlevel.h"

ViewFixture::ViewFixture(int width, int height, const std::vector<uint16_t>& values, int w, int h)
{
    ctrl.resize(width, height);
    ctrl.SetOwner(&owner);
    ctrl.SetImageCount(int(values.size()));
    const int band = ctrl.GetBandHeight();
    for (size_t i = 0; i < values.size(); ++i) {
        owner.reduced.emplace_back(size_t(w) * size_t(h), values[i]);
        owner.full.emplace_back(size_t(w * 5) * size_t(h * 5), values[i]);
        CLayerInfo layer;
        layer.m_nImageId = int(i);
        layer.m_nColumns = w * 5;
        layer.m_nRows = h * 5;
        RenderLayerPicture(owner.reduced[i].data(), w, h, layer.m_nBitsStored,
                           layer.m_nWindowWidth, layer.m_nWindowLevel, &layer.m_bitmap);
        const float r = float(band) / float(h);
        layer.m_nX = (width - int(w * r)) / 2;
        layer.m_nY = band * int(i);
        ctrl.BuildLayerRegion(&layer);
        layer.m_rgn.translate(layer.m_nX, layer.m_nY);
        ctrl.AddLayer(layer);
        ctrl.ShowLayer(int(i), 1);
    }
    ctrl.Refresh();
    ctrl.EnableLayerTips(true);
}

void ViewFixture::Place(int imageId, int x, int y)
{
    CLayerInfo* layer = ctrl.FindLayer(imageId);
    layer->MoveBy(x - layer->m_nX, y - layer->m_nY);
    ctrl.Refresh();
}

namespace {

const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment("view_tests"));

}  // namespace
