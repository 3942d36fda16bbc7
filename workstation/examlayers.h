#pragma once
// The shown examination as the view's layer model: the view draws the examination's own
// placements, points and pixels, and the operator's moves are the examination's moves, which
// check its seams.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "view/layermodel.h"

class ExamSet;

class ExamLayers : public LayerModel {
public:
    // Reduced pictures every `reduction`-th pixel of each image, MONOCHROME1 mirrored so that
    // bone is bright. The examination outlives the adapter.
    ExamLayers(ExamSet& exam, int reduction);

    // The first image too small for a reduced picture; -1 when every one has its picture.
    int TooSmallImage() const;
    int Reduction() const { return m_nReduction; }
    // Called when a move of the operator checked a seam that was not checked before.
    void SetSeamCheckedCall(std::function<void()> call) { m_seamChecked = std::move(call); }

    int LayerCount() const override;
    LayerImage Image(int id) const override;
    QPoint Placement(int id) const override;
    void BeginEdit() override;
    void MoveLayer(int id, QPoint topLeft) override;
    // The first point is the examination's reference point, which its two-image stitch splits
    // at; the middle image's second one (three images) serves Merge only and is kept here.
    std::vector<QPoint> Points(int id) const override;
    void SetPoints(int id, std::vector<QPoint> points) override;

private:
    struct Reduced {
        std::vector<uint16_t> pixels;
        int nWidth = 0;
        int nHeight = 0;
        int nWindowLevel = 0;  // the received level, mirrored with the pixels
    };
    ExamSet& m_exam;
    int m_nReduction;
    std::vector<Reduced> m_reduced;  // by image id
    std::vector<std::optional<QPoint>> m_secondPoints;  // by image id
    std::function<void()> m_seamChecked;
};
