// Order statistics of a series of samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The sample at the given fraction of the sorted series (nearest rank):
// 0.5 is the median, 0.99 the 99th percentile, 1 the largest.
inline double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return std::nan("");
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(fraction * double(samples.size()));
    const std::size_t index = rank < 1 ? 0 : std::min(samples.size(), std::size_t(rank)) - 1;
    return samples[index];
}
