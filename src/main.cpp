#include "ChainSettings.h"
#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "FrameLoop.h"
#include "ImageFilter.h"
#include "QtSettings.h"
#include "SobelFilter.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

using namespace chainSettings;

// Constructed in this order before main runs, destroyed in reverse order at exit. A failure
// while they are built ends the process before any camera or window is opened.
DeviceInterface globalDevice;
ImageFilter greyFilter(globalDevice, greyKernelFile, greyKernel, colourPixelBytes, greyPixelBytes,
                       true);
SobelFilter sobelFilter(globalDevice, greyKernelFile, sobelKernel, greyPixelBytes, greyPixelBytes,
                        true);
EffectFilter effectFilter(globalDevice, effectKernelFile, effectKernel, colourPixelBytes,
                          greyPixelBytes, colourPixelBytes, true);

int main()
{
    applyQtSettings();
    // The camera probe warns when there is no camera; the program says that in its own words.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    ProcessorShare processors;
    cv::VideoCapture capture = openCamera();
    ProgramWindows display;
    return runFrameLoop(capture, display, FilterChain{greyFilter, sobelFilter, effectFilter}, processors);
}
