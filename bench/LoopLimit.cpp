// The frame loop's own limit: the program's four windows on its still picture, its 10 ms key poll
// and its four imshow calls, with no chain. Each pass appends one byte to PASS-LOG, the count of
// passes the benchmark reads. Run in a folder that holds preview.png.
//   edgeInkLoopLimit PASS-LOG
#include "FrameImages.h"
#include "ProgramWindows.h"
#include "QtSettings.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: edgeInkLoopLimit PASS-LOG\n");
        return 2;
    }
    applyQtSettings();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    FrameImages images;
    if (images.take(cv::imread("preview.png", cv::IMREAD_COLOR)))
        return 3;
    const int log = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        std::perror(argv[1]);
        return 2;
    }
    const std::array<std::string, 4> names{"preview", "converted", "edge", "effect"};
    ProgramWindows display;
    for (const std::string& name : names)
        display.createWindow(name);
    bool arranged = false;
    while (display.pollKey(10) < 0) {
        display.show(names[0], images.colourFrame());
        display.show(names[1], images.convertedFrame());
        display.show(names[2], images.edgeFrame());
        display.show(names[3], images.effectFrame());
        if (!arranged) {
            display.arrangeWindows(names, images.colourFrame().size());
            arranged = true;
        }
        [[maybe_unused]] const ssize_t written = write(log, "p", 1);
    }
    close(log);
    return 0;
}
