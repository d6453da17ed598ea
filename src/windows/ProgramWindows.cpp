/*
 * Passes window and key calls on to OpenCV, holding back at most one key. cv::waitKey handles
 * events and takes a key in the same call, so handleEvents, handed to layOutWindows, stores the
 * key it took. The next pollKey returns it.
 */
#include "ProgramWindows.h"

#include "QtPlatform.h"
#include "WindowLayout.h"
#include "WindowSystem.h"

#include <opencv2/highgui.hpp>

#include <utility>

bool ProgramWindows::desktopAvailable()
{
    return qtPlatform() == QtPlatform::wayland ? waylandDisplayReachable() : WindowSystem::reachable();
}

void ProgramWindows::createWindow(const std::string& name)
{
    cv::namedWindow(name, cv::WINDOW_NORMAL);
}

void ProgramWindows::show(const std::string& name, const cv::Mat& image)
{
    cv::imshow(name, image);
}

void ProgramWindows::arrangeWindows(const std::array<std::string, 4>& names, const cv::Size& picture)
{
    layOutWindows(names, picture, [this] { handleEvents(); });
}

int ProgramWindows::pollKey(int delayMilliseconds)
{
    // A kept key is returned at once, without waiting or handling events, and the slot is emptied
    // so it is reported once.
    if (keyPressedMeanwhile >= 0)
        return std::exchange(keyPressedMeanwhile, -1);
    return cv::waitKey(delayMilliseconds);
}

void ProgramWindows::handleEvents()
{
    const int key = cv::waitKey(10);
    // The first key stays: a later one, or the -1 of no key, does not replace it.
    if (keyPressedMeanwhile < 0)
        keyPressedMeanwhile = key;
}

bool ProgramWindows::windowClosed(const std::string& name)
{
    return windowGone(name);
}

void ProgramWindows::destroyWindow(const std::string& name)
{
    cv::destroyWindow(name);
}
