#include "plotlayout/marklabels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qts {

bool PlotBox::Contains(const PlotBox& other) const {
    const double e = 1e-9;
    return other.left >= left - e && other.top >= top - e && other.right() <= right() + e &&
           other.bottom() <= bottom() + e;
}

bool PlotBox::Intersects(const PlotBox& other) const {
    return other.left < right() && left < other.right() && other.top < bottom() &&
           top < other.bottom();
}

namespace {

double DistanceSquared(const PlotBox& a, const PlotBox& b) {
    const double dx = a.left - b.left;
    const double dy = a.top - b.top;
    return dx * dx + dy * dy;
}

PlotPoint Nearest(const PlotBox& box, PlotPoint p) {
    return {std::clamp(p.x, box.left, box.right()), std::clamp(p.y, box.top, box.bottom())};
}

} // namespace

std::vector<PlacedLabel> PlaceMarkLabels(const std::vector<MarkLabel>& labels, const PlotBox& area,
                                         const std::vector<PlotBox>& keepClear, double gap) {
    std::vector<PlacedLabel> placed;
    placed.reserve(labels.size());
    std::vector<PlotBox> others; // labels placed so far
    const auto clearOf = [](const std::vector<PlotBox>& boxes, const PlotBox& box) {
        return std::none_of(boxes.begin(), boxes.end(),
                            [&box](const PlotBox& b) { return b.Intersects(box); });
    };
    for (const MarkLabel& label : labels) {
        const PlotPoint at = label.anchor;
        const double w = label.width;
        const double h = label.height;
        // First choice: beside the point, towards the middle of the area, over it (or under).
        const bool toLeft = at.x > area.left + area.width / 2.0;
        const auto beside = [&](bool left) {
            return PlotBox{left ? at.x - gap - w : at.x + gap,
                           label.below ? at.y + gap : at.y - gap - h, w, h};
        };
        const PlotBox first = beside(toLeft);
        // Else the free place nearest the first choice: the other side, then a grid over the
        // whole area in steps of half a label's height and a gap's width.
        std::vector<PlotBox> candidates{first, beside(!toLeft)};
        const double stepY = std::max(h / 2.0, 1.0);
        const double stepX = std::max(gap, 1.0);
        for (double y = area.top; y + h <= area.bottom() + 1e-9; y += stepY) {
            for (double x = area.left; x + w <= area.right() + 1e-9; x += stepX) {
                candidates.push_back({x, y, w, h});
            }
        }
        std::stable_sort(candidates.begin() + 2, candidates.end(),
                         [&first](const PlotBox& a, const PlotBox& b) {
                             return DistanceSquared(a, first) < DistanceSquared(b, first);
                         });
        const auto pick = [&](bool respectKeepClear) -> const PlotBox* {
            for (const PlotBox& c : candidates) {
                if (area.Contains(c) && clearOf(others, c) &&
                    (!respectKeepClear || clearOf(keepClear, c))) {
                    return &c;
                }
            }
            return nullptr;
        };
        const PlotBox* chosen = pick(true);
        if (chosen == nullptr) {
            // Crowded: over a point's ring or the legend rather than over another label.
            chosen = pick(false);
        }
        PlotBox box = chosen != nullptr ? *chosen : first;
        if (chosen == nullptr) {
            // No room at all: the first place, pulled inside the area as far as it goes.
            box.left = std::clamp(box.left, area.left, std::max(area.left, area.right() - w));
            box.top = std::clamp(box.top, area.top, std::max(area.top, area.bottom() - h));
        }
        const bool leader = !(box == first);
        placed.push_back({box, leader, Nearest(box, at)});
        others.push_back(box);
    }
    return placed;
}

} // namespace qts
