#include "viewfixture.h"

#include "tests/support/qtenvironment.h"

ViewFixture::ViewFixture(int width, int height, const std::vector<uint16_t>& values, int w, int h)
{
    ctrl.resize(width, height);
    ctrl.SetOwner(&owner);
    for (size_t i = 0; i < values.size(); ++i) {
        model.reduced.emplace_back(size_t(w) * size_t(h), values[i]);
        model.full.emplace_back(size_t(w * 5) * size_t(h * 5), values[i]);
        LayerImage image;
        image.nColumns = w * 5;
        image.nRows = h * 5;
        image.nReducedWidth = w;
        image.nReducedHeight = h;
        image.nReduction = 5;
        model.images.push_back(image);
        model.placements.emplace_back(0, h * 5 * int(i));
        model.points.emplace_back();
    }
    ctrl.SetModel(&model);
    ctrl.EnableLayerTips(true);
}

void ViewFixture::Place(int id, int x, int y)
{
    model.placements.at(size_t(id)) = QPoint(x, y);
    ctrl.Refresh();
}

namespace {

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
const auto* const g_qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment("view_tests"));

}  // namespace
