#include "view/cplavexctrl.h"
#include "view/windowlevel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

CLayerInfo MakeLayer(int id)
{
    CLayerInfo layer;
    layer.m_nImageId = id;
    const uint16_t pixels[] = {0, 8192, 16383, 100, 200, 300};
    RenderLayerPicture(pixels, 3, 2, 14, 16383, 8192, &layer.m_bitmap);
    return layer;
}

std::vector<std::pair<int, int>> IdsAndOrders(const CPlavexCtrl& ctrl)
{
    std::vector<std::pair<int, int>> out;
    for (const CLayerInfo& layer : ctrl.GetLayers())
        out.emplace_back(layer.m_nImageId, layer.m_nOrder);
    return out;
}

using Pairs = std::vector<std::pair<int, int>>;

}  // namespace

TEST(LayerList, AddGivesStackingOrdersAndRefusesDuplicates)
{
    CPlavexCtrl ctrl;
    for (int id : {0, 1, 2}) {
        CLayerInfo layer = MakeLayer(id);
        EXPECT_TRUE(ctrl.AddLayer(layer));
        EXPECT_EQ(layer.m_nOrder, id);  // the caller's record learns its order too
    }
    CLayerInfo again = MakeLayer(1);
    again.m_strTip = "again";
    EXPECT_FALSE(ctrl.AddLayer(again));
    EXPECT_EQ(IdsAndOrders(ctrl), (Pairs{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(ctrl.FindLayer(1)->m_strTip, "");
    EXPECT_EQ(ctrl.FindLayer(7), nullptr);
    EXPECT_FALSE(ctrl.ShowLayer(7, 1));
    EXPECT_EQ(ctrl.ResetLayerPoint(7), nullptr);
}

TEST(LayerList, RemovalRenumbers)
{
    CPlavexCtrl ctrl;
    for (int id : {0, 1, 2}) {
        CLayerInfo layer = MakeLayer(id);
        ctrl.AddLayer(layer);
    }
    EXPECT_TRUE(ctrl.RemoveLayer(0));
    EXPECT_EQ(IdsAndOrders(ctrl), (Pairs{{1, 0}, {2, 1}}));
    EXPECT_FALSE(ctrl.RemoveLayer(5));
    EXPECT_EQ(IdsAndOrders(ctrl), (Pairs{{1, 0}, {2, 1}}));
    ctrl.RemoveAllLayers();
    EXPECT_TRUE(ctrl.GetLayers().empty());
    EXPECT_FALSE(ctrl.SortLayers());
}

TEST(LayerList, SortKeepsEverythingButOrder)
{
    CPlavexCtrl ctrl;
    for (int id : {0, 1, 2}) {
        CLayerInfo layer = MakeLayer(id);
        ctrl.AddLayer(layer);
    }
    CLayerInfo* one = ctrl.FindLayer(1);
    one->m_nWindowWidth = 12;
    one->m_nWindowLevel = 34;
    ctrl.FindLayer(0)->m_nOrder = 2;  // brought to the top
    ctrl.FindLayer(2)->m_nOrder = 0;
    EXPECT_TRUE(ctrl.SortLayers());
    EXPECT_EQ(IdsAndOrders(ctrl), (Pairs{{2, 0}, {1, 1}, {0, 2}}));
    EXPECT_EQ(ctrl.FindLayer(1)->m_nWindowWidth, 12);
    EXPECT_EQ(ctrl.FindLayer(1)->m_nWindowLevel, 34);
    CLayerInfo extra = MakeLayer(3);
    ctrl.AddLayer(extra);  // the list grows and moves its records
    ctrl.RemoveLayer(2);
    EXPECT_EQ(ctrl.FindLayer(1)->m_nWindowLevel, 34);
}

TEST(LayerInfo, CopiesAreIndependent)
{
    auto source = std::make_unique<CLayerInfo>(MakeLayer(4));
    source->m_nAnchorX = 10;
    source->m_nAnchorY = 20;
    source->m_strTip = "tip";
    CLayerInfo copy(*source);
    CLayerInfo assigned;
    assigned = *source;

    source->m_bitmap.fill(Qt::white);
    source.reset();
    for (const CLayerInfo* layer : {&copy, &assigned}) {
        EXPECT_EQ(layer->m_nImageId, 4);
        EXPECT_EQ(layer->m_strTip, "tip");
        EXPECT_EQ(layer->m_bitmap.size(), QSize(3, 2));
        EXPECT_EQ(layer->m_bitmap.pixel(1, 0), qRgb(127, 127, 127));
        EXPECT_EQ(QPoint(layer->m_nAnchorX, layer->m_nAnchorY), QPoint(10, 20));
    }
}

TEST(LayerInfo, CopyOfALayerWithoutPictureKeepsTheTargetsOwn)
{
    CLayerInfo target;
    target.m_bitmap = QImage(5, 5, QImage::Format_RGB888);
    CLayerInfo blank;  // no bitmap: the target keeps its own
    target = blank;
    EXPECT_EQ(target.m_bitmap.size(), QSize(5, 5));
}

TEST(LayerInfo, LessIsStackingOrder)
{
    CLayerInfo low, high;
    low.m_nOrder = 0;
    high.m_nOrder = 1;
    low.m_nImageId = 9;
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(low < low);
}
