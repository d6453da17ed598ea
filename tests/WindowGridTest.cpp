// The grid of the four windows: sizes and places for work areas, pictures, window chrome and
// window manager frames as the desktops have them.
#include "WindowGrid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

std::array<cv::Rect, 4> framedCells(const WindowGrid& grid, const FrameExtents& frame)
{
    const cv::Size framed = grid.windowSize() + cv::Size(frame.left + frame.right, frame.top + frame.bottom);
    std::array<cv::Rect, 4> cells;
    for (int i = 0; i < 4; ++i)
        cells[i] = cv::Rect(grid.framePosition(i % 2, i / 2), framed);
    return cells;
}

TEST(WindowGrid, SizesAndPlacesTheWindowsOfEachDesktop)
{
    struct Case {
        const char* name;
        cv::Rect workArea;
        cv::Size picture;
        cv::Size chrome;
        FrameExtents frame;
        cv::Size shown;
        cv::Size window;
        cv::Point first; // the top-left window's frame
    };
    const FrameExtents mutterFrame{0, 0, 37, 0};
    const std::vector<Case> cases{
        {"fits at its size, centred", {0, 0, 2560, 1440}, {640, 480}, {0, 48}, mutterFrame, {640, 480}, {640, 528}, {640, 155}},
        {"bound by the height", {0, 0, 1920, 1080}, {640, 480}, {0, 48}, mutterFrame, {606, 455}, {606, 503}, {354, 0}},
        {"bound by the width", {0, 0, 1000, 2000}, {1280, 720}, {0, 48}, {1, 1, 20, 5}, {498, 280}, {498, 328}, {0, 647}},
        {"a monitor right of another, below a panel", {1280, 40, 1920, 1040}, {3840, 2160}, {0, 59}, {0, 0, 39, 0},
         {750, 422}, {750, 481}, {1490, 40}},
        {"bars at the sides too", {0, 0, 1920, 1080}, {1920, 1080}, {20, 60}, {}, {853, 480}, {873, 540}, {87, 0}},
        {"no window manager, exactly its size", {0, 0, 1280, 1056}, {640, 480}, {0, 48}, {}, {640, 480}, {640, 528}, {0, 0}},
        {"a sliver of a picture", {0, 0, 1920, 1080}, {1, 1000}, {0, 48}, {}, {1, 492}, {1, 540}, {959, 0}},
        {"too small for the chrome: all the room there is", {0, 0, 200, 150}, {640, 480}, {0, 48}, mutterFrame, {},
         {100, 38}, {0, 0}},
        {"too small for the frame", {0, 0, 60, 60}, {640, 480}, {0, 48}, {0, 0, 37, 0}, {}, {30, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowGrid grid(c.workArea, c.picture, c.chrome, c.frame);
        EXPECT_EQ(grid.pictureSize(), c.shown);
        EXPECT_EQ(grid.windowSize(), c.window);
        EXPECT_EQ(grid.framePosition(0, 0), c.first);
        const std::array<cv::Rect, 4> cells = framedCells(grid, c.frame);
        EXPECT_EQ(cells[1].tl(), cells[0].tl() + cv::Point(cells[0].width, 0));
        EXPECT_EQ(cells[2].tl(), cells[0].tl() + cv::Point(0, cells[0].height));
        EXPECT_EQ(cells[3].tl(), cells[0].br());
    }
}

// One window made to fit the room left where it stands (a window manager that keeps the places
// of the windows itself): the picture as large as it then fits, the chrome around it.
TEST(WindowGrid, FitsOneWindowIntoTheRoomItHas)
{
    struct Case {
        const char* name;
        cv::Size room;
        cv::Size window;
    };
    const cv::Size picture(640, 480);
    const cv::Size chrome(0, 48);
    const std::vector<Case> cases{
        {"room to spare: the picture at its size", {800, 700}, {640, 528}},
        {"narrower: bound by the width", {569, 528}, {569, 474}},
        {"lower: bound by the height", {640, 386}, {450, 386}},
        {"too low for the chrome: all the room there is", {300, 40}, {300, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowFitting(c.room, picture, chrome), c.window);
    }
}

// Over many work areas and pictures: the framed windows stay inside the work area, the picture
// is never shown larger than its size, keeps its aspect to the pixel, and one pixel more would
// not fit.
TEST(WindowGrid, StaysInsideAndShowsTheLargestPictureThatFits)
{
    const FrameExtents frame{1, 1, 37, 5};
    const cv::Size chrome(0, 59);
    for (const cv::Size picture : {cv::Size(640, 480), cv::Size(1280, 720), cv::Size(3840, 2160), cv::Size(720, 1280),
                                   cv::Size(3, 2), cv::Size(5000, 7)}) {
        for (int width = 300; width <= 4000; width += 233) {
            for (int height = 250; height <= 2400; height += 191) {
                const cv::Rect workArea(17, 23, width, height);
                SCOPED_TRACE(testing::Message() << picture << " in " << workArea);
                const WindowGrid grid(workArea, picture, chrome, frame);
                for (const cv::Rect& cell : framedCells(grid, frame))
                    ASSERT_EQ(cell & workArea, cell);
                const cv::Size shown = grid.pictureSize();
                ASSERT_EQ(grid.windowSize(), shown + chrome);
                ASSERT_LE(shown.width, picture.width);
                ASSERT_LE(shown.height, picture.height);
                ASSERT_LE(std::abs(shown.width * picture.height - shown.height * picture.width),
                          std::max(picture.width, picture.height));
                if (shown != picture) {
                    const int roomWidth = width / 2 - 2 - chrome.width;
                    const int roomHeight = height / 2 - 42 - chrome.height;
                    ASSERT_TRUE(shown.width == roomWidth || shown.height == roomHeight) << shown;
                }
            }
        }
    }
}

} // namespace
