#include "ChainSettings.h"
#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "FrameLoop.h"
#include "ImageFilter.h"
#include "ProgramExit.h"
#include "QtSettings.h"
#include "ReleasedBeforeExit.h"
#include "SobelFilter.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

using namespace chainSettings;

// Constructed in this order before main runs. A failure while they are built ends the process
// before any camera or window is opened. Every end of the program (exitProgram) destroys those
// made so far in reverse order, before the process begins to exit.
ReleasedBeforeExit<DeviceInterface> globalDevice;
ReleasedBeforeExit<ImageFilter> greyFilter(*globalDevice, greyKernelFile, greyKernel,
                                           colourPixelBytes, greyPixelBytes, true);
ReleasedBeforeExit<SobelFilter> sobelFilter(*globalDevice, greyKernelFile, sobelKernel,
                                            greyPixelBytes, greyPixelBytes, true);
ReleasedBeforeExit<EffectFilter> effectFilter(*globalDevice, effectKernelFile, effectKernel,
                                              colourPixelBytes, greyPixelBytes, colourPixelBytes,
                                              true);

namespace {

// The camera, the windows and the processors' share end with this function, before the OpenCL
// objects are released.
int showFrames()
{
    applyQtSettings();
    // The camera probe warns when there is no camera; the program says that in its own words.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    ProcessorShare processors;
    cv::VideoCapture capture = openCamera();
    ProgramWindows display;
    return runFrameLoop(capture, display, FilterChain{*greyFilter, *sobelFilter, *effectFilter},
                        processors);
}

} // namespace

int main()
{
    exitProgram(showFrames());
}
