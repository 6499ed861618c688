// The layout the window's charts and the report's plots share: the ticks of log and linear axes
// over the ranges the figures produce, and mark labels set apart inside the plot area.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "plotlayout/marklabels.h"
#include "plotlayout/plotaxis.h"

#include <doctest/doctest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace qts;

namespace {

std::vector<std::string> Labels(const std::vector<AxisTick>& ticks) {
    std::vector<std::string> labels;
    for (const AxisTick& t : ticks) {
        if (t.major) {
            labels.push_back(t.label);
        }
    }
    return labels;
}

} // namespace

TEST_CASE("an axis labels each value once, a log axis every decade, with every digit between") {
    struct Case {
        const char* row;
        double low; // the data's
        double high;
        bool log;
    };
    const Case cases[] = {
        {"Allan taus at 500 readings/s over a minute", 0.002, 20.0, true},
        // Just under a decade, whose logarithm rounds to the decade itself.
        {"Allan taus from 10 ms at 100 readings/s", 0.009999999999999998, 10.24, true},
        {"Allan deviations of an inclination", 3.1e-5, 4.2e-3, true},
        {"density from 10 mHz to the part's Nyquist", 0.0098, 250.0, true},
        {"a density within one decade", 2.1e-2, 3.9e-2, true},
        {"a density just over a decade", 0.004, 0.03, true},
        {"twelve decades", 1e-9, 1e3, true},
        {"one value", 0.5, 0.5, true},
        {"a histogram of 12.5 g around its mean", 12.49, 12.51, false},
        {"tempco in g over -3.3 to 0.2", -3.3, 0.2, false},
        {"temperatures", 24.99, 25.0, false},
        {"counts", 0.0, 6000.0, false},
        {"a flat line", 1.0, 1.0, false},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const AxisRange range = NiceRange(c.low, c.high, c.log);
            CHECK(range.low <= c.low);
            CHECK(range.high >= c.high);
            CHECK(range.low < range.high);
            CHECK((!c.log || range.low > 0.0));
            const std::vector<AxisTick> ticks = AxisTicks(range, c.log, {});
            const std::vector<std::string> labels = Labels(ticks);
            CHECK(labels.size() >= 2);
            const std::set<std::string> distinct(labels.begin(), labels.end());
            CHECK(distinct.size() == labels.size());
            for (std::size_t i = 0; i < ticks.size(); ++i) {
                CHECK(ticks[i].value >= range.low * (1 - 1e-9));
                CHECK(ticks[i].value <= range.high * (1 + 1e-9));
                CHECK(ticks[i].major == !ticks[i].label.empty());
                if (i > 0) {
                    CHECK(ticks[i].value > ticks[i - 1].value);
                }
            }
            if (c.log) {
                // Every decade inside has its label, and every digit of the range is a tick.
                const int first = static_cast<int>(std::ceil(std::log10(range.low) - 1e-9));
                const int last = static_cast<int>(std::floor(std::log10(range.high) + 1e-9));
                for (int e = first; e <= last; ++e) {
                    CHECK(distinct.count(PowerOfTen(e)) == 1);
                }
                std::size_t digits = 0;
                for (int e = first - 1; e <= last; ++e) {
                    for (int m = 1; m <= 9; ++m) {
                        const double v = m * std::pow(10.0, e);
                        digits += v >= range.low * (1 - 1e-9) && v <= range.high * (1 + 1e-9);
                    }
                }
                CHECK(ticks.size() == digits);
            }
        }
    }
}

TEST_CASE("the labels of a log axis, from whole decades to every digit when zoomed in") {
    struct Case {
        const char* row;
        AxisRange range;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"five decades", {1e-3, 1e2}, {"10⁻³", "10⁻²", "10⁻¹", "1", "10", "10²"}},
        {"three decades inside", {0.0009, 0.15}, {"10⁻³", "10⁻²", "10⁻¹"}},
        {"two decades inside: 1, 2 and 5",
         {0.004, 0.15},
         {"5·10⁻³", "10⁻²", "2·10⁻²", "5·10⁻²", "10⁻¹"}},
        {"one decade inside: 1, 2 and 5", {0.004, 0.03}, {"5·10⁻³", "10⁻²", "2·10⁻²"}},
        {"within a decade: every digit", {0.022, 0.047}, {"3·10⁻²", "4·10⁻²"}},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(Labels(AxisTicks(c.range, true, {})) == c.labels);
        }
    }
}

TEST_CASE("a linear axis writes its labels with the decimals that keep them apart") {
    NumberLocale comma;
    comma.decimalSeparator = ',';
    CHECK(Labels(AxisTicks({12.49, 12.51}, false, {})) ==
          std::vector<std::string>{"12.490", "12.495", "12.500", "12.505", "12.510"});
    CHECK(Labels(AxisTicks({-0.25, 0.25}, false, comma)) ==
          std::vector<std::string>{"-0,2", "-0,1", "0,0", "0,1", "0,2"});
}

TEST_CASE("mark labels are set apart inside the plot area, tied to a moved one's point") {
    struct Case {
        const char* row;
        std::vector<MarkLabel> labels;
        std::vector<PlotBox> keepClear;
    };
    const PlotBox area{50, 20, 600, 380};
    const PlotBox legend{450, 22, 198, 40};
    const Case cases[] = {
        {"one mark in the open", {{{300, 200}, 180, 18}}, {}},
        {"two channels' white noise at one point",
         {{{200, 150}, 220, 18}, {{200, 152}, 220, 18}},
         {}},
        {"noise and floor of two channels, close together",
         {{{200, 150}, 220, 18},
          {{200, 156}, 220, 18},
          {{520, 300}, 240, 18, true},
          {{530, 302}, 240, 18, true}},
         {}},
        {"a mark under the legend", {{{560, 60}, 200, 18}}, {legend}},
        {"marks in the corners",
         {{{52, 22}, 150, 18}, {{648, 398}, 150, 18, true}, {{648, 22}, 150, 18}},
         {}},
        {"eight labels on one point",
         std::vector<MarkLabel>(8, MarkLabel{{350, 210}, 260, 20}),
         {legend}},
        {"a label as wide as the area", {{{300, 200}, 600, 18}, {{310, 205}, 600, 18}}, {}},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const std::vector<PlacedLabel> placed = PlaceMarkLabels(c.labels, area, c.keepClear, 7);
            REQUIRE(placed.size() == c.labels.size());
            for (std::size_t i = 0; i < placed.size(); ++i) {
                CAPTURE(i);
                const PlacedLabel& p = placed[i];
                CHECK(area.Contains(p.box));
                CHECK(p.box.width == c.labels[i].width);
                for (std::size_t j = 0; j < i; ++j) {
                    CHECK_FALSE(p.box.Intersects(placed[j].box));
                }
                for (const PlotBox& clear : c.keepClear) {
                    CHECK_FALSE(p.box.Intersects(clear));
                }
                // The leader starts on the box, at its point nearest the mark.
                CHECK(p.leaderFrom.x >= p.box.left);
                CHECK(p.leaderFrom.x <= p.box.right());
                CHECK(p.leaderFrom.y >= p.box.top);
                CHECK(p.leaderFrom.y <= p.box.bottom());
            }
        }
    }
}

TEST_CASE("a label with room beside its point stays there, without a leader") {
    const PlotBox area{0, 0, 600, 400};
    // Left of the middle: to the right of the point, above it (or below).
    const std::vector<PlacedLabel> placed =
        PlaceMarkLabels({{{100, 200}, 120, 16}, {{500, 200}, 120, 16, true}}, area, {}, 7);
    CHECK(placed[0].box == PlotBox{107, 177, 120, 16});
    CHECK_FALSE(placed[0].leader);
    CHECK(placed[1].box == PlotBox{373, 207, 120, 16});
    CHECK_FALSE(placed[1].leader);
    // The same place taken: the second label moves, nearby, with a leader.
    const std::vector<PlacedLabel> twice =
        PlaceMarkLabels({{{100, 200}, 120, 16}, {{100, 200}, 120, 16}}, area, {}, 7);
    CHECK(twice[1].leader);
    CHECK(std::abs(twice[1].box.top - twice[0].box.top) <= 40);
}
