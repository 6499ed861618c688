#pragma once
// Where the labels of a plot's marked points go, in the plot's own pixels (y down): each beside
// its point, or, where that is taken, at the nearest free place inside the plot area, tied to its
// point by a leader line. Labels never overlap each other nor what is to be kept clear (the
// points' rings, a legend) while the area has room for them.
#include <vector>

namespace qts {

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PlotBox {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;

    double right() const { return left + width; }
    double bottom() const { return top + height; }
    bool Contains(const PlotBox& other) const;
    bool Intersects(const PlotBox& other) const; // sharing an edge is no overlap
    bool operator==(const PlotBox&) const = default;
};

struct MarkLabel {
    PlotPoint anchor;   // the marked point
    double width = 0.0; // the label's box
    double height = 0.0;
    bool below = false; // first choice under the point rather than over it
};

struct PlacedLabel {
    PlotBox box;
    bool leader = false;  // moved away from its first place: a line joins it to its point
    PlotPoint leaderFrom; // the box's point nearest its anchor
};

// gap: between a point and its label. keepClear: boxes no label may cover. The labels are placed
// in the order given, each keeping clear of those before it.
std::vector<PlacedLabel> PlaceMarkLabels(const std::vector<MarkLabel>& labels, const PlotBox& area,
                                         const std::vector<PlotBox>& keepClear, double gap);

} // namespace qts
