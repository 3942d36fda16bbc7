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
    std::string title;
    int fixImagesSet = -1;

    int GetFixHorizontal() const override { return fixHorizontal; }
    int GetFixVertical() const override { return fixVertical; }
    int GetFixImages() const override { return fixImages; }
    int GetSetPoint(int id) const override { return setPoint.at(size_t(id)); }
    int GetPointTaken(int id) const override { return pointTaken.at(size_t(id)); }
    void SetPointTaken(int id, int taken) override { pointTaken.at(size_t(id)) = taken; }
    CPixelSpan GetReducedPixels(int id) const override { return Span(reduced, id); }
    CPixelSpan GetFullPixels(int id) const override { return Span(full, id); }
    void SelectLayerButton(int id) override { selected.push_back(id); }
    bool SetFixImages(int value) override
    {
        fixImagesSet = fixImages = value;
        return true;
    }
    void SetTitle(const std::string& text) override { title = text; }

    static CPixelSpan Span(const std::vector<std::vector<uint16_t>>& arrays, int id)
    {
        if (id < 0 || size_t(id) >= arrays.size())
            return {};
        return {arrays[size_t(id)].data(), arrays[size_t(id)].size()};
    }
};

// A view of width × height with `count` uniform layers placed as the loader places them:
// reduced pictures of w × h with values[i], each centred in band i.
struct ViewFixture {
    FakeOwner owner;
    CPlavexCtrl ctrl;
    ViewFixture(int width, int height, const std::vector<uint16_t>& values, int w = 60, int h = 100);
    // Moves a layer as the dialog would before showing it (position and region together).
    void Place(int imageId, int x, int y);
};
