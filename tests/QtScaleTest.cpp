// Qt's scaled pixels against the X server's: the factor as measured from a window, and the
// rounding of each conversion, at the factors desktops use.
#include "QtScale.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(QtScale, ConvertsRoundingAsQtsWindowsNeedIt)
{
    struct Case {
        double factor;
        cv::Rect area; // the server's
        cv::Rect areaInQt; // rounded inwards
        FrameExtents frame;
        FrameExtents frameInQt; // rounded outwards, a pixel more at a fractional factor
        cv::Size size;
        cv::Size sizeInQt; // rounded down
        cv::Size sizeInServer; // of sizeInQt, rounded to nearest
        int tolerance;
    };
    const std::vector<Case> cases{
        {1, {0, 27, 1920, 1053}, {0, 27, 1920, 1053}, {5, 5, 29, 5}, {5, 5, 29, 5}, {569, 474}, {569, 474}, {569, 474}, 2},
        {1.25, {1, 1, 1919, 1079}, {1, 1, 1535, 863}, {0, 0, 37, 0}, {1, 1, 31, 1}, {587, 501}, {469, 400}, {586, 500}, 3},
        {1.5, {0, 27, 1920, 1053}, {0, 18, 1280, 702}, {1, 1, 20, 5}, {2, 2, 15, 5}, {569, 474}, {379, 316}, {569, 474}, 3},
        {2, {1280, 40, 1920, 1040}, {640, 20, 960, 520}, {0, 0, 37, 0}, {0, 0, 19, 0}, {1261, 1043}, {630, 521},
         {1260, 1042}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor);
        const QtScale scale{c.factor};
        EXPECT_EQ(scale.toQt(c.area), c.areaInQt);
        const FrameExtents frame = scale.toQt(c.frame);
        EXPECT_EQ(frame.left, c.frameInQt.left);
        EXPECT_EQ(frame.right, c.frameInQt.right);
        EXPECT_EQ(frame.top, c.frameInQt.top);
        EXPECT_EQ(frame.bottom, c.frameInQt.bottom);
        EXPECT_EQ(scale.toQt(c.size), c.sizeInQt);
        EXPECT_EQ(scale.toServer(c.sizeInQt), c.sizeInServer);
        EXPECT_EQ(scale.toServer(cv::Point(c.sizeInQt.width, c.sizeInQt.height)),
                  cv::Point(c.sizeInServer.width, c.sizeInServer.height));
        EXPECT_TRUE(scale.near({100, 100}, {100 + c.tolerance, 100 - c.tolerance}));
        EXPECT_FALSE(scale.near({100, 100}, {100 + c.tolerance + 1, 100}));
    }
}

// A window asked for at 200 x 400 of Qt's pixels.
TEST(QtScale, MeasuredFromTheSizeAWindowTook)
{
    struct Case {
        const char* name;
        cv::Size taken;
        std::optional<double> factor;
    };
    const std::vector<Case> cases{
        {"1", {200, 400}, 1.0},
        {"1.25", {250, 500}, 1.25},
        {"1.5", {300, 600}, 1.5},
        {"2", {400, 800}, 2.0},
        {"off the hundredth by more than a pixel: a little above", {251, 501}, 752.0 / 600 + 1.0 / 600},
        {"cut down to the screen: no aspect, no factor", {200, 300}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QtScale> scale = QtScale::fromSizes({200, 400}, c.taken);
        ASSERT_EQ(scale.has_value(), c.factor.has_value());
        if (scale)
            EXPECT_DOUBLE_EQ(scale->factor, *c.factor);
    }
}

// Where the picture's centre lies in the window's inside (the server's pixels) and in Qt's.
TEST(QtScale, MeasuredFromWhereThePictureIsCentred)
{
    struct Case {
        const char* name;
        cv::Rect inside;
        cv::Rect picture;
        double factor;
    };
    const std::vector<Case> cases{
        {"2", {0, 0, 1280, 1056}, {0, 28, 640, 480}, 2},
        {"1.5, off the origin", {300, 0, 960, 800}, {200, 28, 640, 480}, 1.5},
        {"off the hundredth within the error: round", {0, 0, 1001, 800}, {0, 28, 640, 480}, 1.56},
        {"off it by more: a little above", {0, 0, 2515, 800}, {680, 28, 640, 480}, 1.2575 + 1.2575 / 1000},
        {"a window gone: 1", {}, {0, 28, 640, 480}, 1},
        {"a picture at the origin: 1", {0, 0, 1280, 1056}, {0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(QtScale::fromCentres(c.inside, c.picture).factor, c.factor);
    }
}

} // namespace
