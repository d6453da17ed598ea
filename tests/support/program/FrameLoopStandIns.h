#pragma once

#include "ProgramWindows.h"
#include "FilterChain.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the program writes when no camera opens.
inline const std::string noCameraLine = "No camera detected\n";

// A structured colour image (testImages::structured) of the given size.
cv::Mat colourFrame(int width, int height, std::uint32_t seed);
// Same size, type and bytes.
bool sameImage(const cv::Mat& a, const cv::Mat& b);

// A camera that hands out a fixed list of frames, one per read, and fails every read after
// them. The frames are handed out as they are, without copying their pixels.
class ScriptedCamera : public cv::VideoCapture {
public:
    ScriptedCamera(bool opened, std::vector<cv::Mat> frames);

    bool isOpened() const override { return opened; }
    bool read(cv::OutputArray image) override;
    std::size_t readCount() const { return reads; }

private:
    bool opened;
    std::vector<cv::Mat> frames;
    std::size_t reads = 0;
};

// A stand-in for the desktop: records every call and answers the key poll from a script. Its
// windows stay open unless a window is scripted to be closed.
class RecordingDisplay : public ProgramWindows {
public:
    explicit RecordingDisplay(std::vector<int> keys, bool desktop = true);

    // From the given key poll on (1 for the first), the window reads as closed.
    void closeWindowAtPoll(const std::string& name, std::size_t poll);

    bool desktopAvailable() override { return desktop; }
    void createWindow(const std::string& name) override;
    void show(const std::string& name, const cv::Mat& image) override;
    void arrangeWindows(const std::array<std::string, 4>& names, const cv::Size& picture) override;
    int pollKey(int delayMilliseconds) override;
    bool windowClosed(const std::string& name) override;
    void destroyWindow(const std::string& name) override;

    // Every call in order: "create preview", "show edge", "poll", "destroy effect", ...
    const std::vector<std::string>& calls() const { return callLog; }
    // Copies of the images shown in one window, in the order they were shown.
    std::vector<cv::Mat> shownIn(const std::string& window) const;
    // The images shown in the four windows on one pass.
    struct Pass {
        cv::Mat preview, converted, edge, effect;
    };
    std::vector<Pass> passes() const;
    const std::vector<int>& pollDelays() const { return delays; }
    // Each arrangement asked for, with the number of calls made before it. Kept apart from
    // calls(), which lists what the windows went through.
    struct Arrangement {
        std::size_t callsBefore;
        std::array<std::string, 4> names;
        cv::Size picture;
    };
    const std::vector<Arrangement>& arrangements() const { return arranged; }

private:
    struct Shown {
        std::string window;
        cv::Mat image;
    };

    std::vector<int> keys;
    bool desktop;
    std::size_t nextKey = 0;
    std::string closedWindow;
    std::size_t closedFromPoll = 0;
    std::vector<std::string> callLog;
    std::vector<Shown> shownImages;
    std::vector<int> delays;
    std::vector<Arrangement> arranged;
};

// The chain the program runs, on filters of the test device shared by all tests of a program.
const FilterChain& testChain();

// Checks one pass's results against the reference maths of the chain run on its preview image.
void expectPassMatchesReference(const RecordingDisplay::Pass& pass);

// The calls of a run that creates the windows, makes passes full passes and ends on a key.
std::vector<std::string> callsOfRun(std::size_t passes, bool endsOnKey);

// Makes another folder the working directory while it lives.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder);
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory();

private:
    std::filesystem::path previous;
};

// The frame loop's standard error output of one run, with its status.
struct LoopResult {
    int status;
    std::string standardError;
};
LoopResult runLoop(cv::VideoCapture& camera, ProgramWindows& display);
