#include "WindowGrid.h"

#include <algorithm>
#include <cstdint>

namespace {

// The largest size of picture's aspect within room, picture itself where it fits; empty when
// room is.
cv::Size fitted(const cv::Size& picture, const cv::Size& room)
{
    if (room.width <= 0 || room.height <= 0 || picture.empty())
        return {};
    if (picture.width <= room.width && picture.height <= room.height)
        return picture;
    // Whichever side binds, the other is rounded down, so that the picture never leaves the room.
    const std::int64_t widthByHeight = std::int64_t{room.height} * picture.width / picture.height;
    if (widthByHeight <= room.width)
        return {std::max(1, static_cast<int>(widthByHeight)), room.height};
    const std::int64_t heightByWidth = std::int64_t{room.width} * picture.height / picture.width;
    return {room.width, std::max(1, static_cast<int>(heightByWidth))};
}

} // namespace

cv::Size windowFitting(const cv::Size& room, const cv::Size& picture, const cv::Size& chrome)
{
    const cv::Size shown = fitted(picture, room - chrome);
    return shown.empty() ? room : shown + chrome;
}

WindowGrid::WindowGrid(const cv::Rect& workArea, const cv::Size& picture, const cv::Size& chrome,
                       const FrameExtents& frame)
{
    const cv::Size frameSize(frame.left + frame.right, frame.top + frame.bottom);
    const cv::Size windowRoom(std::max(1, workArea.width / 2 - frameSize.width),
                              std::max(1, workArea.height / 2 - frameSize.height));
    shownPicture = fitted(picture, windowRoom - chrome);
    // Where not even the chrome fits, the windows take all the room there is.
    window = shownPicture.empty() ? windowRoom : shownPicture + chrome;
    cell = window + frameSize;
    origin.x = workArea.x + std::max(0, (workArea.width - 2 * cell.width) / 2);
    origin.y = workArea.y + std::max(0, (workArea.height - 2 * cell.height) / 2);
}

cv::Point WindowGrid::framePosition(int column, int row) const
{
    return origin + cv::Point(column * cell.width, row * cell.height);
}
