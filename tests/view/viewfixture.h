#pragma once
// Synthetic layers and a dialog stand-in for the view's tests.
#include "view/cplavexctrl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FakeOwner : CPlavexCtrlOwner {
    int fixHorizontal = 0, fixVertical = 0, fixImages = 0;
    std::array<int, 3> setPoint{}, pointTaken{};
    std::vector<std::vector<uint16_t>> reduced, full;
    std::vector<int> selected;  // every layer button the view asked for
    std::vector<int> moved;     // every layer the view said the operator moved
    std::string title;

    int GetFixHorizontal() const override { return fixHorizontal; }
    int GetFixVertical() const override { return fixVertical; }
    int GetFixImages() const override { return fixImages; }
    int GetSetPoint(int id) const override { return setPoint.at(size_t(id)); }
    int GetPointTaken(int id) const override { return pointTaken.at(size_t(id)); }
    void SetPointTaken(int id, int taken) override { pointTaken.at(size_t(id)) = taken; }
    CPixelSpan GetReducedPixels(int id) const override { return Span(reduced, id); }
    CPixelSpan GetFullPixels(int id) const override { return Span(full, id); }
    void SelectLayerButton(int id) override { selected.push_back(id); }
    void SetTitle(const std::string& text) override { title = text; }
    void OnLayerMoved(int id) override { moved.push_back(id); }

    static CPixelSpan Span(const std::vector<std::vector<uint16_t>>& arrays, int id)
    {
        if (id < 0 || size_t(id) >= arrays.size())
            return {};
        return {arrays[size_t(id)].data(), arrays[size_t(id)].size()};
    }
};

// A view of width × height with one uniform layer per value, placed as the loader places them:
// images of 5w × 5h full-resolution pixels (reduced pictures of w × h) end to end from the top,
// shown whole. With the defaults and three layers in a 300 × 600 view the arrangement of
// 300 × 1500 pixels is shown at 0.4: image i covers screen (90, 200 i) to (210, 200 i + 200).
struct ViewFixture {
    FakeOwner owner;
    CPlavexCtrl ctrl;
    ViewFixture(int width, int height, const std::vector<uint16_t>& values, int w = 60, int h = 100);
};
