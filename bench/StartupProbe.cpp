#include "StartupProbe.h"

#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "ImageFilter.h"
#include "SobelFilter.h"
#include "SyntheticFrames.h"
#include "Timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

extern char** environ;

int runStartupProbe()
{
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    DeviceInterface device;
    const double deviceReady = since();
    ImageFilter grey(device, "src/greyImageFilters.cl", "grey", 3, 1, true);
    SobelFilter sobel(device, "src/greyImageFilters.cl", "sobel", 1, 1, true);
    EffectFilter effect(device, "src/effectFilter.cl", "effectFilter", 3, 1, 3, true);
    const double programsBuilt = since();
    const cv::Mat frame = syntheticFrame(640, 480, 0);
    cv::Mat converted(frame.rows, frame.cols, CV_8UC1), edge(frame.rows, frame.cols, CV_8UC1),
        effectFrame(frame.rows, frame.cols, CV_8UC3);
    const double frameMade = since();
    FilterChain{grey, sobel, effect}.run(frame, converted, edge, effectFrame, frame.cols, frame.rows);
    const double firstResult = since();
    std::printf("ready: in main: device %.1f ms, three builds %.1f ms, first chain run %.1f ms\n",
                deviceReady, programsBuilt - deviceReady, firstResult - frameMade);
    std::fflush(stdout);
    return 0;
}

namespace {

std::vector<std::string> environmentWith(const std::string& name, const std::string& value)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, (name + "=").c_str(), name.size() + 1) != 0)
            environment.emplace_back(*entry);
    environment.push_back(name + "=" + value);
    return environment;
}

[[noreturn]] void fail(const std::string& what)
{
    std::cerr << "start-up probe: " << what << std::endl;
    std::exit(EXIT_FAILURE);
}

} // namespace

StartupFigures measureStartup(const std::string& executable, const std::string& cacheDirectory)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> environment = environmentWith("POCL_CACHE_DIR", cacheDirectory);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string probeFlag = "--startup-probe";
    std::string program = executable;
    char* argv[] = {program.data(), probeFlag.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawnStatus =
        posix_spawn(&child, executable.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawnStatus != 0)
        fail("could not start " + executable);

    StartupFigures figures;
    std::optional<double> readyAt;
    char buffer[512];
    ssize_t count = 0;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        if (!readyAt)
            readyAt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        figures.childReport.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!readyAt || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the probe child failed (run it from the repository root)");
    figures.milliseconds = *readyAt;
    while (!figures.childReport.empty() && figures.childReport.back() == '\n')
        figures.childReport.pop_back();
    return figures;
}
