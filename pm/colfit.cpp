// colfit.cpp: column widths for a details view pane.
#include "colfit.h"

#include <algorithm>
#include <numeric>

namespace {

std::vector<int> Capped(const std::vector<int>& natural, const std::vector<int>& minimum, int cap) {
    std::vector<int> widths(natural.size());
    for (size_t i = 0; i < natural.size(); ++i) {
        int floor = i < minimum.size() ? std::min(minimum[i], natural[i]) : 0;
        widths[i] = std::max(floor, std::min(natural[i], cap));
    }
    return widths;
}

long Sum(const std::vector<int>& v) { return std::accumulate(v.begin(), v.end(), 0L); }

}  // namespace

std::vector<int> PmFitColumns(const std::vector<int>& natural, const std::vector<int>& minimum, int available) {
    std::vector<int> clean(natural.size());
    std::transform(natural.begin(), natural.end(), clean.begin(), [](int w) { return std::max(w, 0); });
    if (Sum(clean) <= available) return clean;
    // The largest common width at which everything fits; the total falls as it does.
    int low = 0, high = *std::max_element(clean.begin(), clean.end());
    while (low < high) {
        int mid = low + (high - low + 1) / 2;
        if (Sum(Capped(clean, minimum, mid)) <= available) low = mid;
        else high = mid - 1;
    }
    std::vector<int> widths = Capped(clean, minimum, low);
    // What the common width leaves over goes to the columns that gave way, a pixel each.
    long spare = available - Sum(widths);
    for (size_t i = 0; i < widths.size() && spare > 0; ++i)
        if (widths[i] == low && widths[i] < clean[i]) ++widths[i], --spare;
    return widths;
}
