/*
 * Decides how windows are to be placed and sized without asking any window system: everything
 * comes in as arguments, so the same input gives the same answer. One choice picks the placement
 * from the desktop's traits, and the other functions settle the sizes that a placement needs.
 * Lengths in the X server's pixels pass through QtScale before a size is worked out, while picture
 * and chrome are used as given.
 */
#include "WindowPlacement.h"

#include <algorithm>

Placement choosePlacement(const DesktopTraits& traits)
{
    switch (traits.platform) {
    case QtPlatform::wayland:
        return traits.firstMaximized ? Placement::none : Placement::sizedOnly;
    case QtPlatform::other:
        return Placement::none;
    case QtPlatform::x11:
        break;
    }
    if (!traits.xDisplayReached || traits.firstMaximized)
        return Placement::none;
    if (traits.keepsOwnSizes)
        return Placement::managersTiles;
    // Without a window manager the X server puts a window where it is asked.
    if (traits.windowManager.running && !traits.windowManager.grantsMoves)
        return Placement::gridKeptInside;
    return Placement::grid;
}

bool askedAgain(const NativeWindowState& window, const cv::Size& asked)
{
    return window.size != asked && !window.maximized && window.timesAsked < nativeAsksAtMost;
}

WindowGrid gridInQtPixels(const cv::Rect& workArea, const FrameExtents& frame, const QtScale& scale,
                          const cv::Size& picture, const cv::Size& chrome)
{
    return WindowGrid(scale.toQt(workArea), picture, chrome, scale.toQt(frame));
}

std::optional<cv::Size> sizeKeptInside(const cv::Rect& inside, const cv::Rect& outer, const cv::Point& askedInside,
                                       const cv::Rect& workArea, const QtScale& scale, const cv::Size& picture,
                                       const cv::Size& chrome)
{
    if (inside.empty() || scale.near(inside.tl(), askedInside))
        return std::nullopt;
    // Only the right and bottom edges count. A frame ending at 2000 in a work area ending at 1920
    // overflows by 80, so an inside 900 wide leaves 820, or 410 of Qt's pixels at a factor of 2.
    const cv::Size overflow(std::max(0, outer.br().x - workArea.br().x), std::max(0, outer.br().y - workArea.br().y));
    const cv::Size room = scale.toQt(inside.size() - overflow);
    if (overflow == cv::Size() || room.width <= 0 || room.height <= 0)
        return std::nullopt;
    return windowFitting(room, picture, chrome);
}
