#include "WestonCompositor.h"

#include "WaylandCompositor.h"

#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto startPatience = 60s;

// The display weston's Xwayland listens on, once its log tells it; empty before.
std::string xDisplayIn(const std::filesystem::path& log)
{
    const std::string content = readFile(log);
    const std::string listening = "xserver listening on display :";
    const std::size_t at = content.find(listening);
    if (at == std::string::npos)
        return {};
    const std::size_t number = at + listening.size() - 1;
    const std::size_t end = content.find_first_not_of("0123456789", number + 1);
    return end == number + 1 ? std::string() : content.substr(number, end - number);
}

} // namespace

WestonCompositor::WestonCompositor(const cv::Size& screen)
{
    std::filesystem::create_directory(runtime());
    chmod(runtime().c_str(), 0700);
    // An X server makes the folder of the displays' sockets where there is none yet; weston's
    // Xwayland start does not.
    if (mkdir("/tmp/.X11-unix", 01777) == 0)
        chmod("/tmp/.X11-unix", 01777);
    // --debug lets its screenshot tool take what the output shows.
    session.emplace(std::vector<std::string>{SESSION_GUARD_PROGRAM, "weston", "--backend=headless-backend.so",
                                             "--use-pixman", "--xwayland", "--no-config", "--debug",
                                             "--width=" + std::to_string(screen.width),
                                             "--height=" + std::to_string(screen.height),
                                             "--socket=wayland-weston", "--log=" + log().string()},
                    folder.path(),
                    std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime().string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                                             "XDG_CONFIG_HOME=" + folder.path().string()});
    const auto deadline = std::chrono::steady_clock::now() + startPatience;
    while (session->running() && std::chrono::steady_clock::now() < deadline) {
        display = xDisplayIn(log());
        if (!display.empty() && !waylandSocket().empty())
            return;
        std::this_thread::sleep_for(50ms);
    }
    // Asked to end, the guard takes weston along; the destructor would not run.
    // Its log tells why (a socket of another user's X server in the way of its Xwayland, say).
    const std::string reason = session->standardErrorSoFar() + readFile(log());
    session->terminate();
    throw std::runtime_error("weston did not start: " + reason);
}

WestonCompositor::~WestonCompositor()
{
    session->terminate();
}

std::string WestonCompositor::waylandSocket() const
{
    return waylandSocketIn(runtime());
}

cv::Mat WestonCompositor::screenshot() const
{
    const std::filesystem::path shots = folder.path() / "shots";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directory(shots);
    const ProcessResult taken = runToEnd({"weston-screenshooter"}, shots,
                                         {"WAYLAND_DISPLAY=" + waylandSocket(), "XDG_RUNTIME_DIR=" + runtime().string()},
                                         30s);
    if (!taken.exited || taken.exitStatus != 0)
        return {};
    for (const auto& entry : std::filesystem::directory_iterator(shots))
        if (entry.path().extension() == ".png")
            return cv::imread(entry.path().string(), cv::IMREAD_COLOR);
    return {};
}
