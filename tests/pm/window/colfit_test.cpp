// How a details view pane shares its width among its columns.
#include "pm/window/colfit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

TEST(ColumnFit, NarrowColumnsStayWholeAndTheWidestGiveWay) {
    // clang-format off
    static const struct {
        const char* name;
        std::vector<int> natural, minimum;
        int available;
        std::vector<int> expected;
    } cases[] = {
        {"everything fits", {50, 30, 20}, {10, 10, 10}, 100, {50, 30, 20}},
        {"exactly fits", {50, 30, 20}, {10, 10, 10}, 100, {50, 30, 20}},
        {"the one wide column gives way", {400, 30, 20}, {10, 10, 10}, 100, {50, 30, 20}},
        // The details view's right pane: program, parameters, days, time, ran, last.
        {"two long texts share what the short columns leave",
         {2000, 500, 70, 46, 29, 46}, {38, 38, 60, 36, 29, 35}, 300, {55, 54, 70, 46, 29, 46}},
        {"a long column shorter than the share stays whole", {2000, 60, 70, 46, 29, 46},
         {38, 38, 60, 36, 29, 35}, 300, {49, 60, 70, 46, 29, 46}},
        {"where not even the narrowest can stay whole, all share one width", {2000, 500, 70, 46},
         {38, 38, 30, 30}, 150, {38, 38, 37, 37}},
        {"the minimums alone are too wide", {200, 200}, {80, 80}, 100, {80, 80}},
        {"a minimum above the natural width is the natural width", {20, 400}, {50, 10}, 100, {20, 80}},
        {"no room at all", {100, 100}, {10, 10}, 0, {10, 10}},
        {"no columns", {}, {}, 100, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got = PmFitColumns(c.natural, c.minimum, c.available);
        EXPECT_EQ(got, c.expected);
        long natural = std::accumulate(c.natural.begin(), c.natural.end(), 0L);
        long sum = std::accumulate(got.begin(), got.end(), 0L);
        long floors = 0;
        for (size_t i = 0; i < c.natural.size(); ++i) floors += std::min(c.natural[i], c.minimum[i]);
        // Never wider than the pane unless the minimums are, never narrower than needed.
        if (floors <= c.available) {
            EXPECT_LE(sum, c.available);
            EXPECT_EQ(sum, std::min(natural, long(c.available)));
        }
    }
}

TEST(ColumnFit, TitlesWiderThanTheirCellsGiveWayFirstWhenThatLetsEveryCellStandWhole) {
    // The right pane: program, parameters, days, time, ran, last, next.
    // clang-format off
    static const struct {
        const char* name;
        std::vector<int> natural, minimum, cells;
        int available;
        std::vector<int> expected;
    } cases[] = {
        // A short program and no parameters: their titles go, the days stay whole
        // (without the cells the narrowest-first rule would cut the days instead).
        {"short texts keep every cell whole", {62, 85, 65, 46, 28, 46, 55}, {22, 22, 22, 22, 22, 22, 22},
         {40, 0, 65, 46, 15, 46, 55}, 302, {40, 22, 65, 46, 28, 46, 55}},
        {"only as much title as needed goes, the widest surplus first", {62, 85, 65, 46, 28, 46, 55},
         {22, 22, 22, 22, 22, 22, 22}, {40, 0, 65, 46, 15, 46, 55}, 340, {62, 38, 65, 46, 28, 46, 55}},
        // Long texts would be cut all the same: no short column loses its title.
        {"long cells: as without the cells", {2000, 500, 70, 46, 29, 46}, {38, 38, 60, 36, 29, 35},
         {2000, 500, 70, 46, 15, 46}, 300, {55, 54, 70, 46, 29, 46}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got = PmFitColumns(c.natural, c.minimum, c.available, c.cells);
        EXPECT_EQ(got, c.expected);
        long cells = std::accumulate(c.cells.begin(), c.cells.end(), 0L);
        if (cells <= c.available) {
            for (size_t i = 0; i < got.size(); ++i) EXPECT_GE(got[i], c.cells[i]) << "a cut cell in column " << i;
        }
    }
}

}  // namespace
