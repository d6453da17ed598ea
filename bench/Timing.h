#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// Wall-clock milliseconds that f takes.
template <typename Function>
double millisecondsOf(Function&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The sample below which the fraction q of the samples lie (nearest rank).
inline double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0.0;
    const auto rank = static_cast<std::size_t>(std::lround(q * (samples.size() - 1)));
    const auto at = samples.begin() + rank;
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

inline double median(std::vector<double> samples)
{
    return quantile(std::move(samples), 0.5);
}

// Median and quartiles of a row's samples.
struct Spread {
    double lower = 0;  // 25 %
    double median = 0;
    double upper = 0;  // 75 %
};

inline Spread spreadOf(const std::vector<double>& samples)
{
    return Spread{quantile(samples, 0.25), quantile(samples, 0.5), quantile(samples, 0.75)};
}
