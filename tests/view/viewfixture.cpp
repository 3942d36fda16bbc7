/*
 * Fills a view with uniform layers, giving the fake owner the pixels and the control the matching
 * layer records. The owner is attached first and its arrays are filled before a layer is rendered
 * from them. Refresh and the layer tips follow once the last layer has been added.
 */
#include "viewfixture.h"

#include "tests/support/qtenvironment.h"

#include "view/windowlevel.h"

ViewFixture::ViewFixture(int width, int height, const std::vector<uint16_t>& values, int w, int h)
{
    ctrl.resize(width, height);
    ctrl.SetOwner(&owner);
    ctrl.SetImageCount(int(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        owner.reduced.emplace_back(size_t(w) * size_t(h), values[i]);
        owner.full.emplace_back(size_t(w * 5) * size_t(h * 5), values[i]);
        CLayerInfo layer;
        layer.m_nImageId = int(i);
        layer.m_nColumns = w * 5;
        layer.m_nRows = h * 5;
        layer.m_nReduction = 5;
        RenderLayerPicture(owner.reduced[i].data(), w, h, layer.m_nBitsStored,
                           layer.m_nWindowWidth, layer.m_nWindowLevel, &layer.m_bitmap);
        // Must be set before the region is translated, because the translation uses it. With h =
        // 100 the third image starts at row 1000.
        layer.m_nY = h * 5 * int(i);
        ctrl.BuildLayerRegion(&layer);
        layer.m_rgn.translate(layer.m_nX, layer.m_nY);
        ctrl.AddLayer(layer);
        ctrl.ShowLayer(int(i), 1);
    }
    ctrl.Refresh();
    ctrl.EnableLayerTips(true);
}

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment("view_tests"));

}  // namespace
