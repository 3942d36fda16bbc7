#include "workstation/examlayers.h"

#include "exam/examset.h"
#include "workstation/reducedimage.h"

ExamLayers::ExamLayers(ExamSet& exam, int reduction) : m_exam(exam), m_nReduction(reduction)
{
    for (int id = 0; id < exam.GetCount(); ++id) {
        const ExamImage& image = exam.GetImage(id);
        Reduced r;
        r.pixels = ReduceImage(image.pixels.data(), image.info.nColumns, image.info.nRows, reduction, &r.nWidth,
                               &r.nHeight);
        r.nWindowLevel = image.nWindowCenter;
        if (image.info.strPhotometric == "MONOCHROME1") {
            MirrorForDisplay(r.pixels, image.nBitsStored);
            r.nWindowLevel = MirrorValue(image.nWindowCenter, image.nBitsStored);
        }
        m_reduced.push_back(std::move(r));
    }
    m_secondPoints.resize(m_reduced.size());
}

int ExamLayers::TooSmallImage() const
{
    for (size_t id = 0; id < m_reduced.size(); ++id)
        if (m_reduced[id].nWidth <= 0 || m_reduced[id].nHeight <= 0)
            return int(id);
    return -1;
}

int ExamLayers::LayerCount() const { return m_exam.GetCount(); }

LayerImage ExamLayers::Image(int id) const
{
    const ExamImage& image = m_exam.GetImage(id);
    const Reduced& r = m_reduced.at(size_t(id));
    LayerImage out;
    out.nColumns = image.info.nColumns;
    out.nRows = image.info.nRows;
    out.nBitsStored = image.nBitsStored;
    out.bMonochrome1 = image.info.strPhotometric == "MONOCHROME1";
    out.nWindowWidth = image.nWindowWidth;
    out.nWindowLevel = r.nWindowLevel;
    out.full = {image.pixels.data(), image.pixels.size()};
    out.nReducedWidth = r.nWidth;
    out.nReducedHeight = r.nHeight;
    out.nReduction = m_nReduction;
    out.reduced = {r.pixels.data(), r.pixels.size()};
    return out;
}

QPoint ExamLayers::Placement(int id) const
{
    const ExamPlacement p = m_exam.GetPlacement(id);
    return {p.x, p.y};
}

void ExamLayers::BeginEdit() { m_exam.RememberArrangement(); }

void ExamLayers::MoveLayer(int id, QPoint topLeft)
{
    if (m_exam.MoveImage(id, {topLeft.x(), topLeft.y()}) && m_seamChecked)
        m_seamChecked();
}

std::vector<QPoint> ExamLayers::Points(int id) const
{
    std::vector<QPoint> points;
    if (const std::optional<ExamPixel> p = m_exam.GetReferencePoint(id)) {
        points.emplace_back(p->x, p->y);
        if (const std::optional<QPoint>& second = m_secondPoints.at(size_t(id)))
            points.push_back(*second);
    }
    return points;
}

void ExamLayers::SetPoints(int id, std::vector<QPoint> points)
{
    m_exam.SetReferencePoint(id, points.empty() ? std::nullopt
                                                : std::optional<ExamPixel>(ExamPixel{points[0].x(), points[0].y()}));
    m_secondPoints.at(size_t(id)) = points.size() > 1 ? std::optional<QPoint>(points[1]) : std::nullopt;
}
