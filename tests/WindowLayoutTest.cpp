// The real program's four windows as desktops show them: laid out two by two inside the work
// area at start, at the picture's size where that fits and at one scale where it does not, and
// left as the user leaves them afterwards; under a tiling window manager, where it puts them,
// the whole picture in each. Named as one application from the start, and laid out at once.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "DesktopWindows.h"
#include "FollowedWindows.h"
#include "GridChecks.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};
// The program under the sanitizers builds and shows its first frames much more slowly.
constexpr auto windowsTimeout = 120s;
// The layout must come before the program could have waited for frames a window manager never
// tells (3 s): a second and a half more than the layout takes on a quiet machine leaves room for a
// loaded one, and for the sanitizers' allocator, which serves Qt and the X library too. The time
// measured is printed for every run: how soon the layout comes is read from those lines.
constexpr long long layoutPatienceMilliseconds = 2000;
// The largest picture whose windows' layout is timed: a larger first frame takes its own while
// through the filters between the windows' appearing and their first pictures.
const cv::Size promptPicture(640, 480);
// The colour of the test picture's corners (programLayout::addPreviewImage), blue, green, red.
const cv::Scalar pictureBackground(200, 120, 40);

struct LayoutCase {
    const char* name;
    WindowManager manager;
    cv::Size screen;
    cv::Size picture;
    int topPanel = 0; // a dock's height, reserved at the top of the screen
    std::vector<cv::Rect> monitors{}; // the screen's RandR monitors, else the one the server has
    std::size_t primaryMonitor = 0;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c)
{
    return out << c.name;
}

// The first pass on a picture of a new size has PoCL compile the kernels' work-group code, which it
// keeps in its cache from then on: a user's first run, which falls between the windows' appearing
// and their layout. Made once, on a bare display, before a run whose layout is timed.
void runOnePass(const cv::Size& picture)
{
    const VirtualDisplay display("1280x1024");
    const ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path(), picture.width, picture.height);
    ChildProcess program({programLayout::programPath()}, folder.path(), {display.environmentEntry(), "WAYLAND_DISPLAY="});
    // Laid out once the first pictures are shown.
    if (DesktopWindows(display.name()).waitUntilSideBySide(windowTitles, program, windowsTimeout))
        display.pressKey(display.windowsNamed("effect").front(), "space");
    program.wait(30s);
}

// Window managers that decide the windows' sizes and places themselves.
bool tiles(WindowManager manager)
{
    return manager == WindowManager::i3;
}

// Where the windows belong: the primary monitor, less the panel.
cv::Rect expectedWorkArea(const LayoutCase& c)
{
    cv::Rect area = c.monitors.empty() ? cv::Rect({}, c.screen) : c.monitors[c.primaryMonitor];
    area.y += c.topPanel;
    area.height -= c.topPanel;
    return area;
}

// The program on a picture of the case's size, on a desktop of the case's.
class LaidOutRun {
public:
    explicit LaidOutRun(const LayoutCase& c)
        : desktop(c.manager, c.screen), windows(desktop.displayName()), followed(desktop.displayName())
    {
        // Xfce's panel reserves the room its settings give it.
        workArea = c.manager == WindowManager::xfwm4WithPanel ? windows.reportedWorkArea() : expectedWorkArea(c);
        if (c.topPanel > 0) {
            windows.addTopPanel(c.topPanel);
            waitUntil([&] { return windows.reportedWorkArea() == expectedWorkArea(c); }, 30s);
        }
        if (!c.monitors.empty())
            windows.setMonitors(c.monitors, c.primaryMonitor);
        programLayout::addKernelFiles(folder.path());
        programLayout::addPreviewImage(folder.path(), c.picture.width, c.picture.height);
        program.emplace(std::vector<std::string>{programLayout::programPath()}, folder.path(), desktop.environment());
    }

    // Polls until the condition holds; false at the timeout or when the program ends first.
    template <typename Condition>
    bool waitUntil(Condition condition, std::chrono::seconds timeout,
                   std::chrono::milliseconds interval = 100ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline || (program && !program->running()))
                return false;
            std::this_thread::sleep_for(interval);
        }
        return true;
    }

    unsigned long window(const std::string& title) const { return windows.windowOf(title, program->processId()); }

    std::vector<cv::Rect> framedAreas() const { return windows.framedAreas(windowTitles, program->processId()); }

    // The picture as the window shows it: where its corners' colour lies in a capture of it.
    cv::Rect shownPicture(const std::string& title) const
    {
        const std::filesystem::path capture = folder.path() / (title + ".png");
        desktop.tool({"import", "-window", std::to_string(window(title)), capture.string()});
        const cv::Mat image = cv::imread(capture.string(), cv::IMREAD_COLOR);
        if (image.empty())
            return {};
        cv::Mat mask;
        cv::inRange(image, pictureBackground - cv::Scalar::all(30), pictureBackground + cv::Scalar::all(30), mask);
        return cv::boundingRect(mask);
    }

    ScratchDirectory folder;
    DesktopSession desktop;
    DesktopWindows windows;
    FollowedWindows followed;
    cv::Rect workArea;
    std::optional<ChildProcess> program;
};

class WindowLayout : public testing::TestWithParam<LayoutCase> {};

// Inside the work area, none over another.
void expectApartInside(const std::vector<cv::Rect>& framed, const cv::Rect& workArea)
{
    for (std::size_t i = 0; i < framed.size(); ++i)
        EXPECT_EQ(framed[i] & workArea, framed[i]) << windowTitles[i] << " " << framed[i] << " in " << workArea;
    for (std::size_t i = 0; i < framed.size(); ++i)
        for (std::size_t j = i + 1; j < framed.size(); ++j)
            EXPECT_TRUE((framed[i] & framed[j]).empty()) << windowTitles[i] << " over " << windowTitles[j];
}

// The whole picture inside the window, its aspect kept: a picture cut off at a side would lose it.
void expectWholePicture(const cv::Rect& shown, const cv::Size& window, const cv::Size& picture)
{
    EXPECT_FALSE(shown.empty()) << "no picture in the window";
    EXPECT_EQ(shown & cv::Rect({}, window), shown) << "picture " << shown << " in a window of " << window;
    EXPECT_NEAR(shown.width, shown.height * picture.width / picture.height, 2) << shown;
}

TEST_P(WindowLayout, FillsTheWorkAreaTwoByTwoAtStartAndLeavesTheWindowsToTheUser)
{
    const LayoutCase& c = GetParam();
    const bool timed = c.picture.area() <= promptPicture.area();
    if (timed)
        runOnePass(c.picture);
    LaidOutRun run(c);
    ASSERT_TRUE(run.followed.findAll(*run.program, windowsTimeout)) << run.program->standardErrorSoFar();
    run.followed.expectOneApplication();
    // Laid out at once: the windows appear before the first frame goes through the filters, which
    // for a 3840 x 2160 picture takes its own while on a loaded machine.
    run.followed.follow(5s);
    const long long delay = run.followed.layoutMilliseconds();
    if (timed) {
        std::cout << "layout " << delay << " ms after the windows appeared (" << c.name << ")" << std::endl;
        EXPECT_LT(delay, layoutPatienceMilliseconds) << "the windows were laid out late";
    }

    const cv::Rect& workArea = run.workArea;
    if (tiles(c.manager)) {
        // Where the window manager puts them, side by side in the order they came; each picture
        // scaled into its window, whose width binds it (tiles narrower than the picture).
        EXPECT_TRUE(run.waitUntil([&] { return !run.framedAreas().back().empty(); }, 10s));
        const std::vector<cv::Rect> framed = run.framedAreas();
        expectApartInside(framed, workArea);
        for (std::size_t i = 1; i < framed.size(); ++i)
            EXPECT_GT(framed[i].x, framed[i - 1].x) << windowTitles[i];
        for (const std::string title : {"preview", "effect"}) { // the pictures in the test picture's colours
            const cv::Rect inside = run.windows.clientArea(run.window(title));
            const cv::Rect shown = run.shownPicture(title);
            expectWholePicture(shown, inside.size(), c.picture);
            EXPECT_NEAR(shown.width, inside.width, 1) << title << ": picture " << shown << " in " << inside.size();
        }
    } else {
        EXPECT_TRUE(run.windows.waitUntilSideBySide(windowTitles, *run.program, 60s))
            << "the windows were not laid out side by side";

        // Inside the work area, two by two in reading order, none over another.
        const std::vector<cv::Rect> framed = run.framedAreas();
        gridChecks::expectTwoByTwoInside(framed, workArea);

        // The picture at its size where the grid fits, else at the largest scale at which it
        // fits, aspect kept; the window as wide as the picture, its bars above and below it.
        const cv::Rect inside = run.windows.clientArea(run.window("preview"));
        const cv::Rect shown = run.shownPicture("preview");
        for (std::size_t i = 1; i < framed.size(); ++i)
            EXPECT_EQ(run.windows.clientArea(run.window(windowTitles[i])).size(), inside.size()) << windowTitles[i];
        expectWholePicture(shown, inside.size(), c.picture);
        const cv::Size chrome = inside.size() - shown.size();
        EXPECT_LE(chrome.width, 1) << "picture " << shown << " in a window of " << inside.size();
        EXPECT_GE(chrome.height, 0) << "picture " << shown << " in a window of " << inside.size();
        const cv::Size decoration = framed[0].size() - inside.size();
        const bool fits = 2 * (c.picture.width + chrome.width + decoration.width) <= workArea.width &&
                          2 * (c.picture.height + chrome.height + decoration.height) <= workArea.height;
        if (fits) {
            EXPECT_EQ(shown.size(), c.picture);
        } else {
            EXPECT_LT(shown.width, c.picture.width);
            const int spareWidth = workArea.width - 2 * framed[0].width;
            const int spareHeight = workArea.height - 2 * framed[0].height;
            EXPECT_LE(std::min(spareWidth, spareHeight), 3)
                << "room left on both sides: " << spareWidth << " x " << spareHeight;
        }

        // A window the user resizes keeps the size the user gave it.
        const unsigned long edge = run.window("edge");
        const cv::Size resized(std::max(80, inside.width - 100), std::max(60, inside.height - 60));
        run.desktop.tool({"xdotool", "windowsize", "--sync", std::to_string(edge), std::to_string(resized.width),
                          std::to_string(resized.height)});
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(run.windows.clientArea(edge).size(), resized);

        // A minimised window leaves the program running.
        if (c.manager != WindowManager::none) {
            const unsigned long converted = run.window("converted");
            run.desktop.tool({"xdotool", "windowminimize", "--sync", std::to_string(converted)});
            EXPECT_TRUE(run.waitUntil([&] { return run.windows.minimised(converted); }, 10s));
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(run.program->running()) << "a minimised window ended the program";
        }
    }

    // A key ends it, as ever, and standard error holds the program's lines alone.
    const std::string effect = std::to_string(run.window("effect"));
    run.desktop.tool({"xdotool", "windowfocus", "--sync", effect});
    run.desktop.tool({"xdotool", "key", "space"});
    const ProcessResult result = run.program->wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
}

const cv::Size vga(640, 480), hd(1280, 720), uhd(3840, 2160);
const cv::Size fullHd(1920, 1080), qhd(2560, 1440), laptop(1366, 768);

INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowLayout,
    testing::Values(LayoutCase{"MutterFullHdVga", WindowManager::mutter, fullHd, vga},
                    LayoutCase{"MutterFullHdHd", WindowManager::mutter, fullHd, hd},
                    LayoutCase{"MutterFullHdUhd", WindowManager::mutter, fullHd, uhd},
                    LayoutCase{"MutterQhdVga", WindowManager::mutter, qhd, vga},
                    LayoutCase{"MutterQhdHd", WindowManager::mutter, qhd, hd},
                    LayoutCase{"MutterQhdUhd", WindowManager::mutter, qhd, uhd},
                    LayoutCase{"MutterLaptopVga", WindowManager::mutter, laptop, vga},
                    LayoutCase{"MutterLaptopHd", WindowManager::mutter, laptop, hd},
                    LayoutCase{"MutterLaptopUhd", WindowManager::mutter, laptop, uhd},
                    LayoutCase{"MutterTopPanel", WindowManager::mutter, fullHd, hd, 40},
                    LayoutCase{"MutterTinyScreen", WindowManager::mutter, vga, vga},
                    LayoutCase{"WaylandVga", WindowManager::mutterOnWayland, fullHd, vga},
                    LayoutCase{"WaylandUhd", WindowManager::mutterOnWayland, fullHd, uhd},
                    LayoutCase{"Openbox", WindowManager::openbox, fullHd, hd},
                    LayoutCase{"XfwmWithPanel", WindowManager::xfwm4WithPanel, fullHd, vga},
                    LayoutCase{"Kwin", WindowManager::kwin, fullHd, vga},
                    LayoutCase{"TilingI3", WindowManager::i3, fullHd, vga},
                    LayoutCase{"BareXvfb", WindowManager::none, fullHd, vga},
                    LayoutCase{"BareXvfbPrimaryMonitor", WindowManager::none, {3200, 1080}, vga, 0,
                               {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}, 1}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
