#pragma once
// Synthetic layers, a layer model and a dialog stand-in for the view's tests.
#include "view/cplavexctrl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FakeOwner : PlavexCtrlOwner {
    int fixHorizontal = 0, fixVertical = 0, fixImages = 0;
    std::array<int, 3> setPoint{}, pointTaken{};
    std::vector<int> selected;  // every layer button the view asked for
    std::string title;

    int GetFixHorizontal() const override { return fixHorizontal; }
    int GetFixVertical() const override { return fixVertical; }
    int GetFixImages() const override { return fixImages; }
    int GetSetPoint(int id) const override { return setPoint.at(size_t(id)); }
    int GetPointTaken(int id) const override { return pointTaken.at(size_t(id)); }
    void SetPointTaken(int id, int taken) override { pointTaken.at(size_t(id)) = taken; }
    void SelectLayerButton(int id) override { selected.push_back(id); }
    void SetTitle(const std::string& text) override { title = text; }
};

// The arrangement as plain vectors by image id; the operator's moves are recorded.
struct FakeModel : LayerModel {
    std::vector<LayerImage> images;  // spans filled from reduced and full on each call
    std::vector<std::vector<uint16_t>> reduced, full;
    std::vector<QPoint> placements;
    std::vector<std::vector<QPoint>> points;
    std::vector<int> moved;  // every layer the view said the operator moved
    int edits = 0;           // edits begun

    int LayerCount() const override { return int(images.size()); }
    LayerImage Image(int id) const override
    {
        LayerImage image = images.at(size_t(id));
        image.reduced = {reduced[size_t(id)].data(), reduced[size_t(id)].size()};
        image.full = {full[size_t(id)].data(), full[size_t(id)].size()};
        return image;
    }
    QPoint Placement(int id) const override { return placements.at(size_t(id)); }
    void BeginEdit() override { ++edits; }
    void MoveLayer(int id, QPoint topLeft) override
    {
        placements.at(size_t(id)) = topLeft;
        moved.push_back(id);
    }
    std::vector<QPoint> Points(int id) const override { return points.at(size_t(id)); }
    void SetPoints(int id, std::vector<QPoint> taken) override { points.at(size_t(id)) = std::move(taken); }
};

// A view of width × height with one uniform layer per value, placed as the loader places them:
// images of 5w × 5h full-resolution pixels (reduced pictures of w × h) end to end from the top,
// shown whole. With the defaults and three layers in a 300 × 600 view the arrangement of
// 300 × 1500 pixels is shown at 0.4: image i covers screen (90, 200 i) to (210, 200 i + 200).
struct ViewFixture {
    FakeOwner owner;
    FakeModel model;
    CPlavexCtrl ctrl;
    ViewFixture(int width, int height, const std::vector<uint16_t>& values, int w = 60, int h = 100);
    // The dialog puts a layer there, not the operator: the view shows it after a refresh.
    void Place(int id, int x, int y);
    QPoint Position(int id) const { return model.placements.at(size_t(id)); }
};
