/*
 * Measures a program's speed from outside, by comparing two readings of a log that grows while it
 * runs. measureProgramRate lays out a scratch folder, starts an X server and the program, waits
 * for the first logged launch, lets things settle, then reads launches and CPU times before and
 * after a sleep. A program that ends early or makes no launch goes through giveUp, which clears up
 * and ends the whole benchmark.
 */
#include "ProgramRate.h"

#include "ChildProcess.h"
#include "FrameSizes.h"
#include "ProcessStatus.h"
#include "SyntheticFrames.h"
#include "VirtualDisplay.h"

#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Standard output is flushed first so that what was already printed there comes before the
// message.
[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::cerr << "program rate: " << what << std::endl;
    std::exit(EXIT_FAILURE);
}


std::vector<std::string> linesOf(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The program started for a run in folder under display.
std::unique_ptr<ChildProcess> startProgram(const ProgramRun& run, const std::string& faultLayer,
                                           const fs::path& folder, const std::string& display)
{
    std::vector<std::string> environment{"DISPLAY=" + display, "LD_PRELOAD=" + faultLayer,
                                         "OPENCL_FAULT_LOG=" + (folder / "opencl.log").string(),
                                         "OPENCL_FAULT_CALL=", "OPENCL_FAULT_AT=",
                                         "OPENCL_FAULT_STATUS="};
    environment.insert(environment.end(), run.environment.begin(), run.environment.end());
    std::vector<std::string> command{run.program};
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());
    return std::make_unique<ChildProcess>(onProcessors(run.cores, command), folder, environment);
}

} // namespace

// Reads the log from its start on every call; one that does not exist yet counts as 0, which the
// waiting loop relies on. The space after the name keeps out longer names that begin the same way.
long launchesIn(const std::filesystem::path& log)
{
    std::ifstream in(log);
    long launches = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("clEnqueueNDRangeKernel ", 0) == 0)
            ++launches;
    return launches;
}

ProgramRate measureProgramRate(const ProgramRun& run, const std::string& faultLayer,
                               const std::string& sourceFolder, int width, int height,
                               double settleSeconds, double countSeconds,
                               std::vector<std::string>* passLines)
{
    using Clock = std::chrono::steady_clock;
    // Declared before the server and the program, so on return it is destroyed after them.
    const ScratchDirectory folder;
    cv::imwrite((folder.path() / "preview.png").string(), syntheticFrame(width, height, 0));
    // Absolute, since a relative link target would be resolved from the scratch folder.
    fs::create_directory_symlink(fs::absolute(sourceFolder), folder.path() / "src");
    const fs::path log = folder.path() / "opencl.log";

    const VirtualDisplay screen(screenSize, run.cores);
    const std::unique_ptr<ChildProcess> running = startProgram(run, faultLayer, folder.path(), screen.name());
    // exit() skips the destructors: the program and the folder are cleared away first.
    const auto giveUp = [&](const std::string& what) {
        running->terminate();
        const ProcessResult ended = running->wait(std::chrono::seconds(5));
        fs::remove_all(folder.path());
        fail(what + ended.standardOutput + ended.standardError);
    };
    // The first launch comes after the four windows are made.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (launchesIn(log) == 0) {
        if (!running->running() || Clock::now() > deadline)
            giveUp("the program did not reach its frame loop: ");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    // These are running totals, so the work of starting and settling drops out when they are
    // subtracted below.
    const long launchesBefore = launchesIn(log);
    const double programCpuBefore = cpuMillisecondsOf(running->processId());
    const double serverCpuBefore = cpuMillisecondsOf(screen.serverProcessId());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(countSeconds));
    const long launchesAfter = launchesIn(log);
    const double programCpu = cpuMillisecondsOf(running->processId()) - programCpuBefore;
    const double serverCpu = cpuMillisecondsOf(screen.serverProcessId()) - serverCpuBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Asked before terminate(), since afterwards an early end could not be told from the one
    // requested here.
    if (!running->running())
        giveUp("the program ended while it was counted: ");
    running->terminate();
    if (passLines)
        *passLines = linesOf(folder.path() / "passes.txt");

    ProgramRate rate;
    // The division drops a part pass: 100 launches before and 399 after give 299 / 3 = 99 passes,
    // which over 3 seconds is 33 a second.
    rate.passes = (launchesAfter - launchesBefore) / 3;
    rate.seconds = seconds;
    rate.passesPerSecond = rate.passes / seconds;
    // Without a whole pass the cost is given as 0 instead of dividing by zero.
    rate.programCpuMsPerPass = rate.passes > 0 ? programCpu / rate.passes : 0;
    rate.serverCpuMsPerPass = rate.passes > 0 ? serverCpu / rate.passes : 0;
    return rate;
}
