// The real program's four windows as desktops show them, one row a desktop: the window manager or
// compositor, its screen, the picture, what the user chose of Qt's, and what the row expects.
// Where the program can place them, laid out two by two inside the work area at start, at the
// picture's size where that fits and at one scale where it does not (in the screen's own pixels on
// a scaled screen), and left as the user leaves them afterwards; under a tiling window manager or
// compositor, where it puts them, the whole picture in each; under weston, where weston put them,
// each inside the screen; natively on Wayland, opened there. Named as one application from the
// start, laid out at once, passes never stopped for a second where they are counted, and ended as
// the desktop lets a user end it.
//
// Each case waits for what it checks, never for a fixed time: the windows found, then laid out
// as the row expects with every window drawn into three times since one last moved and six times
// since it was found (the X server's DAMAGE reports), then drawn into again after each thing the
// user does.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "DesktopWindows.h"
#include "Findings.h"
#include "FollowedWindows.h"
#include "GridChecks.h"
#include "ProgramLayout.h"
#ifdef PASSES_COUNTED
#include "FaultInjection.h"
#endif

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iostream>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using gridChecks::windowTitles;

// The program under the sanitizers builds and shows its first frames much more slowly.
constexpr auto windowsTimeout = 120s;
constexpr auto layoutTimeout = 60s;
// The layout must come before the program could have waited for frames a window manager never
// tells (3 s): a second and a half more than the layout takes on a quiet machine leaves room for a
// loaded one, and for the sanitizers' allocator, which serves Qt and the X library too. The time
// measured is printed for every run: how soon the layout comes is read from those lines.
constexpr long long layoutPatienceMilliseconds = 2000;
// Passes counted after the layout, past any wait of it: a pass that waited for something the
// desktop never tells would show as a pause between two of them.
constexpr std::size_t passesAfterTheLayout = 20;
constexpr std::size_t launchesPerPass = 3;
const std::string documentedLines = "Found: CPU device.\nNo camera detected\n";

// Where the program's windows end up, as the row expects them.
enum class Placement {
    grid,       // two by two inside the work area, the picture at its size or all at one scale
    tiles,      // the manager's tiles side by side in the order they came, the whole picture in each
    keptInside, // where the compositor put them, each with its frame inside the screen
    native,     // native Wayland windows, none of them an X window
};

struct DesktopCase {
    DesktopCase(const char* name, WindowManager desktop, cv::Size screen, cv::Size picture)
        : name(name), desktop(desktop), screen(screen), picture(picture)
    {
    }

    DesktopCase placed(Placement where) const
    {
        DesktopCase c = *this;
        c.placement = where;
        return c;
    }
    DesktopCase withTopPanel(int height) const
    {
        DesktopCase c = *this;
        c.topPanel = height;
        return c;
    }
    DesktopCase withMonitors(std::vector<cv::Rect> areas, std::size_t primary) const
    {
        DesktopCase c = *this;
        c.monitors = std::move(areas);
        c.primaryMonitor = primary;
        return c;
    }
    // Qt scales the windows by scale in these settings: its variables, or the X resource Xft.dpi
    // as GNOME's settings daemon sets it (0 for none). The layout's time is not judged there.
    DesktopCase scaled(std::vector<std::string> qtVariables, int dpi, double scale) const
    {
        DesktopCase c = *this;
        c.variables = std::move(qtVariables);
        c.xftDpi = dpi;
        c.qtScale = scale;
        c.layoutTimed = false;
        c.userHandling = false;
        return c;
    }
    // The program started in the desktop's Wayland session, not with its X display alone, with
    // these variables besides; its passes counted.
    DesktopCase inSession(std::vector<std::string> more = {}) const
    {
        DesktopCase c = *this;
        c.session = true;
        c.variables = std::move(more);
        c.userHandling = false;
        return c;
    }
    // The whole picture in each tile at every moment the windows are judged, before the layout
    // would have been made and after.
    DesktopCase wholeAtEveryMoment() const
    {
        DesktopCase c = *this;
        c.everyMoment = true;
        return c;
    }
    // A native window opened before the program that answers nothing (a client stopped): the
    // compositor's every change of its layout then waits a while for it.
    DesktopCase besideAWindowThatDoesNotAnswer() const
    {
        DesktopCase c = *this;
        c.unansweringWindow = true;
        return c;
    }
    DesktopCase countingPasses() const
    {
        DesktopCase c = *this;
        c.passesCounted = true;
        return c;
    }

    const char* name;
    WindowManager desktop;
    cv::Size screen;
    cv::Size picture;
    Placement placement = Placement::grid;
    bool session = false;
    std::vector<std::string> variables;
    int xftDpi = 0;
    double qtScale = 1;
    int topPanel = 0;                 // a dock's height, reserved at the top of the screen
    std::vector<cv::Rect> monitors{}; // the screen's RandR monitors, else the one the server has
    std::size_t primaryMonitor = 0;
    // Expectations besides the placement's.
    bool layoutTimed = true;   // printed, and within the patience, for pictures up to 640 x 480
    bool userHandling = true;  // a resized window keeps its size, a minimised one leaves it running
    bool passesCounted = false;
    bool everyMoment = false;
    bool unansweringWindow = false;
};

std::ostream& operator<<(std::ostream& out, const DesktopCase& c)
{
    return out << c.name;
}

// Where the windows belong: the primary monitor, less the panel.
cv::Rect expectedWorkArea(const DesktopCase& c)
{
    cv::Rect area = c.monitors.empty() ? cv::Rect({}, c.screen) : c.monitors[c.primaryMonitor];
    area.y += c.topPanel;
    area.height -= c.topPanel;
    return area;
}

bool timed(const DesktopCase& c)
{
    return c.layoutTimed && c.picture.area() <= cv::Size(640, 480).area();
}

// On Debian 13 with Xwayland, Qt's X event reader writes a note of its own now and then when the
// loop is slow: Qt's line, not the program's, taken out where the program's X display is one.
std::string withoutQtsQueueNote(std::string standardError)
{
    for (std::size_t at; (at = standardError.find("qt.qpa.events.reader: [heap] ")) != std::string::npos;)
        standardError.erase(at, standardError.find('\n', at) + 1 - at);
    return standardError;
}

// The program's kernel launches as the fault layer logs them (failing no call), three a pass,
// counted beside the test as they come: how many, and the longest time between two of them.
class LaunchCount {
public:
    explicit LaunchCount(std::filesystem::path logFile) : log(std::move(logFile)), counter([this] { count(); }) {}
    LaunchCount(const LaunchCount&) = delete;
    LaunchCount& operator=(const LaunchCount&) = delete;
    ~LaunchCount()
    {
        stopping = true;
        counter.join();
    }

    std::size_t launches() const { return counted; }
    std::chrono::steady_clock::duration longestPause() const
    {
        const std::lock_guard<std::mutex> lock(pauseGuard);
        return longest;
    }

private:
    void count()
    {
        std::ifstream in;
        std::string pending;
        std::chrono::steady_clock::time_point last;
        while (!stopping) {
            if (!in.is_open())
                in.open(log);
            std::size_t now = counted;
            for (char c; in.get(c);) {
                if (c != '\n') {
                    pending += c;
                    continue;
                }
                if (pending.rfind("clEnqueueNDRangeKernel ", 0) == 0)
                    ++now;
                pending.clear();
            }
            in.clear();
            const auto at = std::chrono::steady_clock::now();
            if (now != counted) {
                if (counted > 0) {
                    const std::lock_guard<std::mutex> lock(pauseGuard);
                    longest = std::max(longest, at - last);
                }
                last = at;
                counted = now;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::filesystem::path log;
    std::atomic<std::size_t> counted{0};
    std::atomic<bool> stopping{false};
    mutable std::mutex pauseGuard;
    std::chrono::steady_clock::duration longest{};
    std::thread counter;
};

double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Polls until the condition holds; false at the timeout or when the program ends first.
template <typename Condition>
bool waitUntil(ChildProcess& program, Condition condition, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline || !program.running())
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The program on a picture of the row's size, on a desktop of the row's.
class DesktopRun {
public:
    explicit DesktopRun(const DesktopCase& c) : row(c), desktop(c.desktop, c.screen)
    {
        if (!desktop.displayName().empty())
            windows.emplace(desktop.displayName());
        workArea = expectedWorkArea(c);
        // Xfce's panel reserves the room its settings give it.
        if (c.desktop == WindowManager::xfwm4WithPanel)
            workArea = windows->reportedWorkArea();
        if (c.topPanel > 0) {
            windows->addTopPanel(c.topPanel);
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (windows->reportedWorkArea() != workArea && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
        }
        if (!c.monitors.empty())
            windows->setMonitors(c.monitors, c.primaryMonitor);
        if (c.xftDpi > 0)
            dpiSet = desktop.tool({"sh", "-c", "echo 'Xft.dpi: " + std::to_string(c.xftDpi) + "' | xrdb -nocpp -merge -"});
        if (c.unansweringWindow)
            openStoppedWindow();
        programLayout::addKernelFiles(folder.path());
        programLayout::addPreviewImage(folder.path(), c.picture.width, c.picture.height);
        std::vector<std::string> environment = c.session ? desktop.sessionEnvironment() : desktop.environment();
        environment.insert(environment.end(), c.variables.begin(), c.variables.end());
#ifdef PASSES_COUNTED
        if (c.passesCounted) {
            const std::filesystem::path log = folder.path() / "calls.log";
            const std::vector<std::string> layer = faultInjection::environment(std::nullopt, log);
            environment.insert(environment.end(), layer.begin(), layer.end());
            launches.emplace(log);
        }
#endif
        program.emplace(std::vector<std::string>{programLayout::programPath()}, folder.path(), environment);
    }

    // The picture as the window shows it: where its corners' colour lies in a capture of the
    // window (X desktops), or of the screen where the compositor draws it (Wayland ones).
    cv::Rect shownPicture(unsigned long window) const
    {
        if (row.desktop == WindowManager::swayThroughXwayland || row.desktop == WindowManager::swayAlone ||
            row.desktop == WindowManager::weston) {
            const cv::Mat screen = desktop.screenshot();
            const cv::Rect inside = windows->clientArea(window) & cv::Rect({}, screen.size());
            return inside.empty() ? cv::Rect() : gridChecks::pictureIn(screen(inside));
        }
        const std::filesystem::path capture = folder.path() / "capture.png";
        std::filesystem::remove(capture);
        desktop.tool({"import", "-window", std::to_string(window), capture.string()});
        return gridChecks::pictureIn(cv::imread(capture.string(), cv::IMREAD_COLOR));
    }

    // weston's demo client, stopped once sway shows it.
    void openStoppedWindow()
    {
        stoppedClient.emplace(std::vector<std::string>{"weston-flower"}, folder.path(),
                              std::vector<std::string>{"WAYLAND_DISPLAY=" + desktop.waylandSocket(), "DISPLAY="});
        const auto shown = [&] {
            return desktop.swayMessage({"-t", "get_tree"}).standardOutput.find("weston.flower") != std::string::npos;
        };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!shown() && std::chrono::steady_clock::now() < deadline && stoppedClient->running())
            std::this_thread::sleep_for(20ms);
        if (!shown())
            ADD_FAILURE() << "weston-flower not shown: " << stoppedClient->standardErrorSoFar();
        kill(stoppedClient->processId(), SIGSTOP);
    }

    const DesktopCase& row;
    std::optional<ProcessResult> dpiSet; // xrdb's, where the row sets Xft.dpi
    ScratchDirectory folder;
    DesktopSession desktop;
    std::optional<DesktopWindows> windows;
    cv::Rect workArea;
    std::optional<LaunchCount> launches;
    std::optional<ChildProcess> stoppedClient;
    std::optional<ChildProcess> program;
};

// The whole picture inside the window, its aspect kept: a picture cut off at a side would lose it.
void wholePicture(Findings& found, const std::string& title, const cv::Rect& shown, const cv::Size& window,
                  const cv::Size& picture, int aspectTolerance)
{
    found.expect(!shown.empty(), title, ": no picture in the window");
    found.expect((shown & cv::Rect({}, window)) == shown, title, ": picture ", shown, " in a window of ", window);
    found.expect(std::abs(shown.width - shown.height * picture.width / picture.height) <= aspectTolerance, title,
                 ": picture ", shown, " not of the picture's aspect");
}

// Two by two inside the work area; the picture at Qt's scale of its size where the grid fits,
// else at the largest scale at which it fits, aspect kept; the window as wide as the picture,
// its bars above and below it.
Findings gridFindings(const DesktopRun& run, const FollowedWindows& followed)
{
    const DesktopCase& c = run.row;
    const std::vector<cv::Rect> framed = followed.framedAreas();
    Findings found = gridChecks::twoByTwoInside(framed, run.workArea);
    if (!found.none())
        return found;
    const cv::Rect inside = followed.windows.clientArea(followed.window("preview"));
    const cv::Rect shown = run.shownPicture(followed.window("preview"));
    for (std::size_t i = 1; i < framed.size(); ++i) {
        const cv::Size size = followed.windows.clientArea(followed.window(windowTitles[i])).size();
        found.expect(size == inside.size(), windowTitles[i], " of ", size, ", preview of ", inside.size());
    }
    wholePicture(found, "preview", shown, inside.size(), c.picture, 2);
    const cv::Size chrome = inside.size() - shown.size();
    found.expect(chrome.width <= 1, "picture ", shown, " in a window of ", inside.size());
    found.expect(chrome.height >= 0, "picture ", shown, " in a window of ", inside.size());
    const cv::Size decoration = framed[0].size() - inside.size();
    const cv::Size scaledPicture(static_cast<int>(std::lround(c.picture.width * c.qtScale)),
                                 static_cast<int>(std::lround(c.picture.height * c.qtScale)));
    const cv::Rect& workArea = run.workArea;
    const bool fits = 2 * (scaledPicture.width + chrome.width + decoration.width) <= workArea.width &&
                      2 * (scaledPicture.height + chrome.height + decoration.height) <= workArea.height;
    const bool unscaled = c.qtScale == 1;
    if (fits) {
        // Exact in the screen's pixels; on a scaled screen within what Qt's pixels round away.
        const int tolerance = unscaled ? 0 : 1;
        found.expect(std::abs(shown.width - scaledPicture.width) <= tolerance &&
                         std::abs(shown.height - scaledPicture.height) <= tolerance,
                     "picture shown at ", shown.size(), ", not at ", scaledPicture);
    } else {
        found.expect(shown.width < scaledPicture.width, "picture shown at ", shown.size(), ", larger than fits");
        // The grid as large as the work area lets it be, less what Qt's pixels round away.
        const int spareWidth = workArea.width - 2 * framed[0].width;
        const int spareHeight = workArea.height - 2 * framed[0].height;
        const double spare = unscaled ? 3 : 4 * std::ceil(c.qtScale);
        found.expect(std::min(spareWidth, spareHeight) <= spare, "room left on both sides: ", spareWidth, " x ",
                     spareHeight);
    }
    return found;
}

// Where the window manager puts them, side by side in the order they came, none over another;
// each picture scaled into its window, whose width binds it (tiles narrower than the picture).
Findings tileFindings(const DesktopRun& run, const FollowedWindows& followed)
{
    const std::vector<cv::Rect> framed = followed.framedAreas();
    Findings found;
    for (std::size_t i = 0; i < framed.size(); ++i) {
        found.expect(!framed[i].empty(), windowTitles[i], " not there");
        found.expect((framed[i] & run.workArea) == framed[i], windowTitles[i], " ", framed[i], " in ", run.workArea);
        for (std::size_t j = i + 1; j < framed.size(); ++j)
            found.expect((framed[i] & framed[j]).empty(), windowTitles[i], " over ", windowTitles[j]);
        if (i > 0)
            found.expect(framed[i].x > framed[i - 1].x, windowTitles[i], " not right of ", windowTitles[i - 1]);
    }
    if (!found.none())
        return found;
    const int aspectTolerance = isWaylandSession(run.row.desktop) ? 3 : 2; // the compositor's own capture
    for (const std::string title : {"preview", "effect"}) { // the pictures in the test picture's colours
        const cv::Rect inside = followed.windows.clientArea(followed.window(title));
        const cv::Rect shown = run.shownPicture(followed.window(title));
        wholePicture(found, title, shown, inside.size(), run.row.picture, aspectTolerance);
        found.expect(std::abs(shown.width - inside.width) <= 1, title, ": picture ", shown, " in ", inside.size());
    }
    return found;
}

// weston places each new window itself, where it maps it, and grants an X client its sizes but
// never its places: the windows stay where weston put them, overlapping, each small enough that
// it lies inside the screen with all weston draws around it, and each window that no other covers
// shows its whole picture.
Findings keptInsideFindings(const DesktopRun& run, const FollowedWindows& followed, bool tell)
{
    const DesktopWindows& windows = followed.windows;
    const cv::Rect screenArea({}, run.row.screen);
    Findings found;
    std::vector<unsigned long> topLevels;
    for (const std::string& title : windowTitles) {
        topLevels.push_back(windows.topLevelOf(followed.window(title)));
        const cv::Rect outer = windows.clientArea(topLevels.back());
        if (tell)
            std::cout << title << ": " << windows.clientArea(followed.window(title)) << ", with weston's frame "
                      << outer << std::endl;
        found.expect(!outer.empty(), title, " not there");
        found.expect((outer & screenArea) == outer, title, " with weston's frame ", outer);
    }
    if (!found.none())
        return found;
    const cv::Mat screen = run.desktop.screenshot();
    found.expect(!screen.empty(), "no screenshot");
    if (screen.empty())
        return found;
    const std::vector<unsigned long> stack = windows.stackingOrder();
    std::size_t uncovered = 0;
    for (std::size_t i = 0; i < windowTitles.size(); ++i) {
        const cv::Rect inside = windows.clientArea(followed.window(windowTitles[i]));
        const auto above = std::find(stack.begin(), stack.end(), topLevels[i]);
        found.expect(above != stack.end(), windowTitles[i], " not in the stack");
        if (above == stack.end())
            continue;
        const bool covered = std::any_of(std::next(above), stack.end(), [&](unsigned long window) {
            return !(windows.clientArea(window) & inside).empty();
        });
        // The grey and edge pictures keep no colour of the test picture's.
        if (covered || windowTitles[i] == "converted" || windowTitles[i] == "edge")
            continue;
        ++uncovered;
        const cv::Rect shown = gridChecks::pictureIn(screen(inside & screenArea));
        found.expect(!shown.empty(), windowTitles[i], ": no picture");
        found.expect(std::abs(shown.width - shown.height * run.row.picture.width / run.row.picture.height) <= 3,
                     windowTitles[i], ": picture ", shown, " in a window of ", inside.size());
    }
    found.expect(uncovered > 0, "every window under another");
    return found;
}

// The picture in the tiles of preview and effect as the screen shows them (the grey and edge
// pictures keep no colour of the test picture's): whole wherever it is shown, and shown once the
// windows are laid out (before, the compositor may not have shown the windows' first pictures yet).
Findings wholePicturesOnTheScreen(const DesktopRun& run, const FollowedWindows& followed, const std::string& when,
                                  bool laidOut)
{
    Findings found;
    const cv::Mat screen = run.desktop.screenshot();
    found.expect(!screen.empty(), "no screenshot ", when);
    if (screen.empty())
        return found;
    const cv::Size& picture = run.row.picture;
    for (const std::string title : {"preview", "effect"}) {
        const cv::Rect tile = followed.windows.clientArea(followed.window(title)) & cv::Rect({}, screen.size());
        const cv::Rect shown = tile.empty() ? cv::Rect() : gridChecks::pictureIn(screen(tile));
        found.expect(!laidOut || !shown.empty(), title, ": no picture ", when);
        found.expect(shown.empty() || std::abs(shown.width - shown.height * picture.width / picture.height) <= 3,
                     title, " ", when, ": picture ", shown, " in a tile of ", tile.size());
    }
    return found;
}

Findings placementFindings(const DesktopRun& run, const FollowedWindows& followed, bool tell = false)
{
    switch (run.row.placement) {
    case Placement::grid:
        return gridFindings(run, followed);
    case Placement::tiles:
        return tileFindings(run, followed);
    case Placement::keptInside:
        return keptInsideFindings(run, followed, tell);
    case Placement::native:
        break;
    }
    return {};
}

// Once laid out: printed, and expected within the patience of the windows' appearing.
void expectLaidOutAtOnce(FollowedWindows& followed, const DesktopCase& c)
{
    const long long delay = followed.layoutMilliseconds();
    std::cout << "layout " << delay << " ms after the windows appeared (" << c.name << ")" << std::endl;
    EXPECT_LT(delay, layoutPatienceMilliseconds) << "the windows were laid out late";
}

// A window the user resizes keeps the size the user gave it, through the passes after; a
// minimised window leaves the program running.
void expectLeftToTheUser(DesktopRun& run, FollowedWindows& followed)
{
    const unsigned long edge = followed.window("edge");
    const cv::Size before = followed.windows.clientArea(edge).size();
    const cv::Size resized(std::max(80, before.width - 100), std::max(60, before.height - 60));
    run.desktop.tool({"xdotool", "windowsize", "--sync", std::to_string(edge), std::to_string(resized.width),
                      std::to_string(resized.height)});
    EXPECT_TRUE(followed.waitForDrawings(*run.program, "edge", 3, layoutTimeout)) << "no picture after the resize";
    EXPECT_EQ(followed.windows.clientArea(edge).size(), resized);

    if (run.row.desktop == WindowManager::none)
        return;
    const unsigned long converted = followed.window("converted");
    run.desktop.tool({"xdotool", "windowminimize", "--sync", std::to_string(converted)});
    EXPECT_TRUE(waitUntil(*run.program, [&] { return followed.windows.minimised(converted); }, 10s));
    EXPECT_TRUE(followed.waitForDrawings(*run.program, "effect", 3, layoutTimeout) && run.program->running())
        << "a minimised window ended the program";
}

// sway tells its windows by their titles.
bool allInSwaysTree(const DesktopSession& desktop)
{
    const std::string tree = desktop.swayMessage({"-t", "get_tree"}).standardOutput;
    return std::all_of(windowTitles.begin(), windowTitles.end(), [&](const std::string& title) {
        return tree.find("\"name\": \"" + title + "\"") != std::string::npos;
    });
}

// Each native window named as the desktop entry: its app_id, which sway's tree gives each of them.
Findings appIdsInSwaysTree(const DesktopSession& desktop)
{
    const std::string tree = desktop.swayMessage({"-t", "get_tree"}).standardOutput;
    std::size_t named = 0;
    std::size_t others = 0;
    const std::string key = "\"app_id\": ";
    for (std::size_t at = tree.find(key); at != std::string::npos; at = tree.find(key, at + 1)) {
        if (tree.compare(at + key.size(), 21, "\"org.edgeink.EdgeInk\"") == 0)
            ++named;
        else if (tree.compare(at + key.size(), 4, "null") != 0)
            ++others;
    }
    Findings found;
    found.expect(named == windowTitles.size() && others == 0, named, " windows with the app_id org.edgeink.EdgeInk, ",
                 others, " with another");
    return found;
}

// Native windows are the compositor's to place: sway's own tiles, or where a floating compositor
// puts them, its screenshot showing the picture as the grid sizes the windows.
bool nativeWindowsShown(const DesktopRun& run, double& scale)
{
    if (run.row.desktop == WindowManager::swayAlone || run.row.desktop == WindowManager::swayThroughXwayland)
        return allInSwaysTree(run.desktop);
    scale = gridChecks::shownScale(run.desktop.screenshot(), run.row.picture);
    return gridChecks::scaleOfTheGrid(scale, run.row.picture, run.row.screen);
}

class WindowLayout : public testing::TestWithParam<DesktopCase> {};

TEST_P(WindowLayout, ShowsTheWindowsAsTheDesktopLetsThem)
{
    const DesktopCase& c = GetParam();
    DesktopRun run(c);
    if (run.dpiSet) {
        ASSERT_EQ(run.dpiSet->exitStatus, 0) << run.dpiSet->standardError;
    }
    ChildProcess& program = *run.program;
    std::size_t launchesAtLayout = 0;

    if (c.placement == Placement::native) {
        // Where the compositor takes no screenshot, nothing tells the windows' sizes.
        const std::string refused = run.desktop.screenshotRefusal();
        if (!refused.empty())
            GTEST_SKIP() << "the compositor takes no screenshot here, by which the windows' sizes are judged: "
                         << refused;
        double scale = 0;
        EXPECT_TRUE(waitUntil(program, [&] { return run.launches->launches() > 0 && nativeWindowsShown(run, scale); },
                              windowsTimeout))
            << "picture shown at " << scale << " of its size; " << program.standardErrorSoFar();
        ASSERT_TRUE(program.running()) << program.standardErrorSoFar();
        if (scale > 0)
            std::cout << "a " << c.picture << " picture shown at " << scale << " of its size" << std::endl;
        if (run.desktop.swayRuns())
            appIdsInSwaysTree(run.desktop).report();
        launchesAtLayout = run.launches->launches();
        // Not one of them an X window.
        if (run.windows) {
            EXPECT_EQ(run.windows->windowOf("effect", program.processId()), 0ul);
        }
    } else {
        FollowedWindows followed(run.desktop.displayName());
        ASSERT_TRUE(followed.findAll(program, windowsTimeout)) << program.standardErrorSoFar();
        followed.expectOneApplication();
        Findings atEveryMoment;
        const auto sample = [&](bool laidOut) {
            if (c.everyMoment)
                atEveryMoment.add(wholePicturesOnTheScreen(
                    run, followed, "at " + std::to_string(followed.millisecondsSinceFound()) + " ms", laidOut));
        };
        EXPECT_TRUE(followed.waitUntilLaidOut(program,
                                              [&] {
                                                  sample(false);
                                                  return placementFindings(run, followed).none();
                                              },
                                              layoutTimeout))
            << "the windows were not laid out as the desktop lets them";
        for (int more = 0; more < 3 && followed.waitForDrawings(program, "effect", 2, layoutTimeout); ++more)
            sample(true);
        atEveryMoment.report();
        if (run.launches)
            launchesAtLayout = run.launches->launches();
        if (timed(c))
            expectLaidOutAtOnce(followed, c);
        placementFindings(run, followed, true).report();
        if (c.placement == Placement::grid && c.userHandling)
            expectLeftToTheUser(run, followed);
    }

    if (c.passesCounted) {
        EXPECT_TRUE(waitUntil(
            program,
            [&] { return run.launches->launches() >= launchesAtLayout + passesAfterTheLayout * launchesPerPass; },
            windowsTimeout));
        EXPECT_LT(run.launches->longestPause(), 1s)
            << milliseconds(run.launches->longestPause()) << " ms without a launch";
    }

    // Ended as the desktop lets a user end it, and standard error holds the program's lines alone.
    const unsigned long effect = run.windows ? run.windows->windowOf("effect", program.processId()) : 0;
    if (!run.desktop.endProgramFrom("effect", effect)) {
        // No way for the tests to end it as a user would: its lines so far, then asked to end.
        EXPECT_EQ(program.standardErrorSoFar(), documentedLines);
        program.terminate();
        return;
    }
    const ProcessResult result = program.wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    const bool throughXwayland = c.session && c.placement != Placement::native;
    EXPECT_EQ(throughXwayland ? withoutQtsQueueNote(result.standardError) : result.standardError, documentedLines);
}

const cv::Size vga(640, 480), hd(1280, 720), uhd(3840, 2160);
const cv::Size fullHd(1920, 1080), qhd(2560, 1440), laptop(1366, 768);

using WM = WindowManager;

std::vector<DesktopCase> desktopCases()
{
    std::vector<DesktopCase> rows{
        DesktopCase("MutterFullHdVga", WM::mutter, fullHd, vga),
        DesktopCase("MutterFullHdHd", WM::mutter, fullHd, hd),
        DesktopCase("MutterFullHdUhd", WM::mutter, fullHd, uhd),
        DesktopCase("MutterQhdVga", WM::mutter, qhd, vga),
        DesktopCase("MutterQhdHd", WM::mutter, qhd, hd),
        DesktopCase("MutterQhdUhd", WM::mutter, qhd, uhd),
        DesktopCase("MutterLaptopVga", WM::mutter, laptop, vga),
        DesktopCase("MutterLaptopHd", WM::mutter, laptop, hd),
        DesktopCase("MutterLaptopUhd", WM::mutter, laptop, uhd),
        DesktopCase("MutterTopPanel", WM::mutter, fullHd, hd).withTopPanel(40),
        DesktopCase("MutterTinyScreen", WM::mutter, vga, vga),
        DesktopCase("WaylandVga", WM::mutterOnWayland, fullHd, vga),
        DesktopCase("WaylandUhd", WM::mutterOnWayland, fullHd, uhd),
        DesktopCase("Openbox", WM::openbox, fullHd, hd),
        DesktopCase("XfwmWithPanel", WM::xfwm4WithPanel, fullHd, vga),
        DesktopCase("Kwin", WM::kwin, fullHd, vga),
        DesktopCase("TilingI3", WM::i3, fullHd, vga).placed(Placement::tiles),
        DesktopCase("BareXvfb", WM::none, fullHd, vga),
        DesktopCase("BareXvfbPrimaryMonitor", WM::none, {3200, 1080}, vga)
            .withMonitors({{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}}, 1),
        // Scaled screens under mutter on X11: Qt scales its windows (by the screen's DPI or by its
        // own variables), and the layout still holds in the screen's real pixels.
        DesktopCase("Dpi192", WM::mutter, uhd, vga).scaled({}, 192, 2),
        DesktopCase("ScaleFactor2", WM::mutter, uhd, vga).scaled({"QT_SCALE_FACTOR=2"}, 0, 2),
        DesktopCase("ScaleFactor15Qhd", WM::mutter, qhd, vga).scaled({"QT_SCALE_FACTOR=1.5"}, 0, 1.5),
        DesktopCase("ScaleFactor15FullHdHd", WM::mutter, fullHd, hd).scaled({"QT_SCALE_FACTOR=1.5"}, 0, 1.5),
        DesktopCase("ScaleFactor15Fits", WM::mutter, uhd, vga).scaled({"QT_SCALE_FACTOR=1.5"}, 0, 1.5),
        DesktopCase("ScreenScaleFactors125", WM::mutter, fullHd, vga).scaled({"QT_SCREEN_SCALE_FACTORS=1.25"}, 0, 1.25),
        DesktopCase("HighDpiScalingDpi192", WM::mutter, uhd, hd).scaled({"QT_ENABLE_HIGHDPI_SCALING=1"}, 192, 2),
        // Wayland sessions: with an X display as well the windows open through X; under sway their
        // tiles are sway's, under weston they stay where weston put them.
        DesktopCase("SwayThroughXwayland", WM::swayThroughXwayland, fullHd, vga)
            .placed(Placement::tiles)
            .inSession()
            .wholeAtEveryMoment(),
        // Beside a window that answers nothing, each of sway's changes of layout waits for it:
        // sway, asked for a size meanwhile, would keep a window at the size of the layout it left.
        DesktopCase("SwayBesideAWindowThatDoesNotAnswer", WM::swayThroughXwayland, fullHd, vga)
            .placed(Placement::tiles)
            .inSession()
            .besideAWindowThatDoesNotAnswer(),
        DesktopCase("WestonThroughXwayland", WM::weston, fullHd, vga).placed(Placement::keptInside).inSession(),
        // KDE Plasma's compositor: its X windows laid out as under kwin_x11.
        DesktopCase("KwinWaylandThroughXwayland", WM::kwinOnWayland, fullHd, vga).inSession(),
    };
#ifdef PASSES_COUNTED
    // Where the fault layer counts the passes (not in the sanitizer build): none stops for a
    // second. With Wayland alone, or Qt's Wayland platform chosen by the user, the windows open
    // natively.
    rows.push_back(DesktopCase("GnomeOnWayland", WM::mutterOnWayland, fullHd, vga).inSession().countingPasses());
    rows.push_back(DesktopCase("SwayNoXDisplay", WM::swayAlone, fullHd, vga)
                       .placed(Placement::native)
                       .inSession({"XDG_SESSION_TYPE="})
                       .countingPasses());
    rows.push_back(DesktopCase("SwayUserChoseWayland", WM::swayThroughXwayland, fullHd, vga)
                       .placed(Placement::native)
                       .inSession({"XDG_SESSION_TYPE=", "QT_QPA_PLATFORM=wayland"})
                       .countingPasses());
    // Qt's Wayland platform chosen by the user in GNOME's and KDE's Wayland sessions: the windows
    // sized by the grid, placed by the compositor.
    rows.push_back(DesktopCase("GnomeShellUserChoseWayland", WM::gnomeShell, fullHd, vga)
                       .placed(Placement::native)
                       .inSession({"QT_QPA_PLATFORM=wayland"})
                       .countingPasses());
    rows.push_back(DesktopCase("KwinWaylandUserChoseWayland", WM::kwinOnWayland, fullHd, vga)
                       .placed(Placement::native)
                       .inSession({"QT_QPA_PLATFORM=wayland"})
                       .countingPasses());
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowLayout, testing::ValuesIn(desktopCases()),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

} // namespace
