// colfit.h: how the details view shares a pane's width among its columns, for
// pm/ and its tests.
#pragma once

#include <vector>

// Widths for columns that want natural[i] pixels each, in a pane `available`
// pixels wide. When they all fit they keep their widths; otherwise the widest give
// way first, down to one common width (their text is then elided), so that the
// narrow columns stay whole. No column goes below minimum[i] (its title) nor
// above natural[i]; only when the minimums alone are wider than the pane do the
// widths add up to more than it.
std::vector<int> PmFitColumns(const std::vector<int>& natural, const std::vector<int>& minimum, int available);
