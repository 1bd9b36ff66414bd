// colfit.h: how the details view shares a pane's width among its columns, for
// pm/ and its tests.
#pragma once

#include <vector>

// Widths for columns that want natural[i] pixels each, in a pane `available`
// pixels wide. When they all fit they keep their widths. Otherwise the narrowest
// columns stay whole, as many as leave every other column at least minimum[i],
// and the others give way (their text is then elided): the widest first, down to
// one common width, never below minimum[i]. Only when the minimums alone are
// wider than the pane do the widths add up to more than it.
//
// cells[i], when given, is the width of column i's widest cell alone. A column
// whose title is wider than its cells gives up title first: when shortening such
// titles (to no less than the cells and minimum[i]) lets every cell stand whole,
// only they give way, the widest surplus first, and no cell is cut.
std::vector<int> PmFitColumns(const std::vector<int>& natural, const std::vector<int>& minimum, int available,
                              const std::vector<int>& cells = {});
