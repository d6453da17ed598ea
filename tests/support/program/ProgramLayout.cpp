/*
 * Prepares a folder with the files the program reads and runs the program there as a child
 * process. The program and source paths are fixed at build time by macros, while the kernel file
 * names are shared with the chain's settings.
 */
#include "ProgramLayout.h"

#include "ChainSettings.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace programLayout {

std::string programPath()
{
    return EDGEINK_PROGRAM;
}

std::filesystem::path sourceDirectory()
{
    return EDGEINK_SOURCE_DIR;
}

void addKernelFiles(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "src");
    // Each name is joined to both roots, so it has to be a relative path. Overwriting lets a
    // folder be prepared again.
    for (const char* file : {chainSettings::greyKernelFile, chainSettings::effectKernelFile})
        std::filesystem::copy_file(sourceDirectory() / file, folder / file,
                                   std::filesystem::copy_options::overwrite_existing);
}

void addPreviewImage(const std::filesystem::path& folder, int width, int height)
{
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(200, 120, 40));
    // The shapes scale with the picture: at 160 x 120 the circle has centre (80, 60) and radius
    // 40, and the rectangle, from (20, 15) to (53, 60), is drawn later and covers part of it.
    cv::circle(picture, {width / 2, height / 2}, std::min(width, height) / 3, cv::Scalar(30, 220, 250),
               cv::FILLED);
    cv::rectangle(picture, {width / 8, height / 8}, {width / 3, height / 2}, cv::Scalar(20, 20, 20),
                  cv::FILLED);
    cv::imwrite((folder / "preview.png").string(), picture);
}

ProcessResult runProgram(const std::filesystem::path& folder,
                         const std::vector<std::string>& environmentChanges)
{
    return runToEnd({programPath()}, folder, environmentChanges);
}

} // namespace programLayout
