#include "QtScale.h"

#include <cmath>
#include <cstdlib>

namespace {

// A factor measured to within error of Qt's own, taken as the round one where that lies within
// the error, else as a little more than measured: a factor taken too large leaves the grid a
// little room, one too small would push it over the work area's edge.
double roundedFactor(double measured, double error)
{
    const double round = std::round(measured * 100) / 100;
    return std::abs(round - measured) <= error ? round : measured + error;
}

} // namespace

std::optional<QtScale> QtScale::fromSizes(const cv::Size& asked, const cv::Size& taken)
{
    if (std::abs(taken.width * asked.height - taken.height * asked.width) > asked.height)
        return std::nullopt;
    const double measured = static_cast<double>(taken.width + taken.height) / (asked.width + asked.height);
    return QtScale{roundedFactor(measured, 1.0 / (asked.width + asked.height))};
}

QtScale QtScale::fromCentres(const cv::Rect& inside, const cv::Rect& picture)
{
    const double centre = picture.x + picture.width / 2.0;
    if (inside.empty() || centre < 1)
        return {};
    const double measured = (inside.x + inside.width / 2.0) / centre;
    return {roundedFactor(measured, measured / centre)};
}

cv::Rect QtScale::toQt(const cv::Rect& area) const
{
    const cv::Point topLeft(static_cast<int>(std::ceil(area.x / factor)), static_cast<int>(std::ceil(area.y / factor)));
    const cv::Point bottomRight(static_cast<int>(std::floor(area.br().x / factor)),
                                static_cast<int>(std::floor(area.br().y / factor)));
    return {topLeft, bottomRight};
}

// A fractional factor rounds Qt's sizes and places to the server's pixels either way: a pixel
// more of frame on each side keeps the cells apart.
FrameExtents QtScale::toQt(const FrameExtents& frame) const
{
    const int rounding = factor == std::floor(factor) ? 0 : 1;
    const auto up = [&](int side) { return static_cast<int>(std::ceil(side / factor)) + rounding; };
    return {up(frame.left), up(frame.right), up(frame.top), up(frame.bottom)};
}

cv::Size QtScale::toQt(const cv::Size& size) const
{
    return {static_cast<int>(std::floor(size.width / factor)), static_cast<int>(std::floor(size.height / factor))};
}

cv::Point QtScale::toServer(const cv::Point& point) const
{
    return {static_cast<int>(std::lround(point.x * factor)), static_cast<int>(std::lround(point.y * factor))};
}

cv::Size QtScale::toServer(const cv::Size& size) const
{
    return {static_cast<int>(std::lround(size.width * factor)), static_cast<int>(std::lround(size.height * factor))};
}

bool QtScale::near(const cv::Point& a, const cv::Point& b) const
{
    const int tolerance = static_cast<int>(std::ceil(factor)) + 1;
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}
