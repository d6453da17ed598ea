/*
 * Times one call of a callable on the steady clock, which never runs backwards.
 */
#pragma once

#include <chrono>

// Wall-clock milliseconds that work takes.
template <typename Work>
double millisecondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
