// colfit.cpp: column widths for a details view pane.
#include "colfit.h"

#include <algorithm>
#include <numeric>

std::vector<int> PmFitColumns(const std::vector<int>& natural, const std::vector<int>& minimum, int available,
                              const std::vector<int>& cells) {
    size_t n = natural.size();
    std::vector<int> widths(n), floors(n);
    long total = 0;
    for (size_t i = 0; i < n; ++i) {
        widths[i] = std::max(natural[i], 0);
        floors[i] = std::clamp(i < minimum.size() ? minimum[i] : 0, 0, widths[i]);
        total += widths[i];
    }
    if (total <= available) return widths;

    // Titles wider than their cells are what may go first, if that is enough.
    std::vector<int> surplus(n, 0);
    long spareTitles = 0;
    for (size_t i = 0; i < n && i < cells.size(); ++i) {
        surplus[i] = std::max(0, widths[i] - std::max(cells[i], floors[i]));
        spareTitles += surplus[i];
    }
    if (spareTitles >= total - available) {
        long deficit = total - available;
        std::vector<size_t> byGap(n);
        std::iota(byGap.begin(), byGap.end(), size_t(0));
        std::stable_sort(byGap.begin(), byGap.end(), [&](size_t a, size_t b) { return surplus[a] > surplus[b]; });
        for (size_t i : byGap) {
            if (deficit <= 0) break;
            int take = int(std::min<long>(surplus[i], deficit));
            widths[i] -= take;
            deficit -= take;
        }
        return widths;
    }

    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return widths[a] < widths[b]; });
    // Whole columns, narrowest first, while the rest can still have their minimums.
    long whole = 0, restFloors = std::accumulate(floors.begin(), floors.end(), 0L);
    size_t k = 0;
    for (; k < n; ++k) {
        size_t i = order[k];
        if (whole + widths[i] + restFloors - floors[i] > available) break;
        whole += widths[i];
        restFloors -= floors[i];
    }
    // The columns left give way to the largest common width that fits.
    auto shared = [&](int cap) {
        long sum = 0;
        for (size_t j = k; j < n; ++j) sum += std::max(floors[order[j]], std::min(widths[order[j]], cap));
        return sum;
    };
    long room = available - whole;
    int low = 0, high = k < n ? widths[order[n - 1]] : 0;
    while (low < high) {
        int mid = low + (high - low + 1) / 2;
        if (shared(mid) <= room)
            low = mid;
        else
            high = mid - 1;
    }
    long spare = room - shared(low);
    for (size_t j = k; j < n; ++j) {
        size_t i = order[j];
        widths[i] = std::max(floors[i], std::min(widths[i], low));
    }
    // What the common width leaves over goes to the widest, a pixel each.
    for (size_t j = n; j-- > k && spare > 0;)
        if (widths[order[j]] == low && low < std::max(natural[order[j]], 0)) ++widths[order[j]], --spare;
    return widths;
}
