/*
 * Computes the grey, edge and effect images with OpenCV in three ways that share the same stage
 * templates, and counts the bytes in which two sets of results differ. The stages work on cv::Mat
 * for the whole-image and striped runs and on cv::UMat for the transparent one. Each run feeds the
 * grey image to the edge stage and the edge image to the effect stage. Intermediates are members
 * reused between runs, so one object must not run twice at once.
 */
#include "OpenCvChain.h"

#include "FilterChain.h"
#include "Milliseconds.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

ResultImages::ResultImages(int width, int height)
    : converted(height, width, CV_8UC1), edge(height, width, CV_8UC1), effect(height, width, CV_8UC3)
{
}

long bytesDiffering(const cv::Mat& first, const cv::Mat& second)
{
    // One channel per byte, as countNonZero takes single-channel input: a pixel that differs in
    // two colours counts as 2.
    const cv::Mat differing = first.reshape(1) != second.reshape(1);
    return cv::countNonZero(differing);
}

ResultDifference differenceOf(const ResultImages& first, const ResultImages& second)
{
    return ResultDifference{bytesDiffering(first.converted, second.converted),
                            bytesDiffering(first.edge, second.edge),
                            bytesDiffering(first.effect, second.effect)};
}

namespace {

template <typename Image>
using Work = OpenCvChain::Intermediates<Image>;

template <typename Image>
void greyStage(const Image& frame, Image& grey)
{
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
}

// grey may be a stripe of the whole grey image: Sobel reads the rows around it from there.
template <typename Image>
void edgeStage(const Image& grey, Image& edge, Work<Image>& work)
{
    // A 3 x 3 Sobel of 8-bit input spans -1020 to 1020, which needs signed 16 bits.
    cv::Sobel(grey, work.gradientX, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(grey, work.gradientY, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    work.gradientX.convertTo(work.floatX, CV_32F);
    work.gradientY.convertTo(work.floatY, CV_32F);
    cv::magnitude(work.floatX, work.floatY, work.magnitude);
    work.magnitude.convertTo(edge, CV_8U, FilterChain::edgeParameter);
}

template <typename Image>
void effectStage(const Image& frame, const Image& edge, Image& effect, Work<Image>& work)
{
    // keep = 255 x (1 - percent % x edge / 255), then colour x keep / 255
    const double percent = std::clamp(static_cast<int>(FilterChain::effectParameter), 0, 100);
    // At 50 percent, edge 200 gives keep 255 - 100 = 155, and colour 100 becomes 61; edge 0 keeps
    // the colour unchanged.
    edge.convertTo(work.keep, CV_8U, -percent / 100.0, 255.0);
    cv::cvtColor(work.keep, work.keepColour, cv::COLOR_GRAY2BGR);
    cv::multiply(frame, work.keepColour, effect, 1.0 / 255.0);
}

cv::Range stripeRows(int stripe, int stripes, int rows)
{
    // Neighbours share a bound, so the bands cover each row once even when the division is uneven:
    // 10 rows in 3 stripes give 0-3, 3-6 and 6-10.
    return cv::Range(stripe * rows / stripes, (stripe + 1) * rows / stripes);
}

} // namespace

OpenCvChain::Times OpenCvChain::run(const cv::Mat& frame, ResultImages& results)
{
    Times times;
    times.grey = millisecondsOf([&] { greyStage(frame, results.converted); });
    times.sobel = millisecondsOf([&] { edgeStage(results.converted, results.edge, whole); });
    times.effect =
        millisecondsOf([&] { effectStage(frame, results.edge, results.effect, whole); });
    return times;
}

void OpenCvChain::runInStripes(const cv::Mat& frame, ResultImages& results, int stripes)
{
    // Sized before the threads start; each stripe then has intermediates of its own.
    stripeWork.resize(stripes);
    const int rows = frame.rows;
    // The output stripes are views into the result images, so the calls write there.
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            const cv::Range band = stripeRows(stripe, stripes, rows);
            cv::Mat greyRows = results.converted.rowRange(band);
            greyStage(frame.rowRange(band), greyRows);
        }
    });
    // A second pass, because Sobel at a band's edge reads grey rows of the neighbouring bands,
    // which must all be finished. The effect needs only its own band's edge rows and can follow at
    // once.
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            const cv::Range band = stripeRows(stripe, stripes, rows);
            cv::Mat edgeRows = results.edge.rowRange(band);
            cv::Mat effectRows = results.effect.rowRange(band);
            edgeStage(results.converted.rowRange(band), edgeRows, stripeWork[stripe]);
            effectStage(frame.rowRange(band), cv::Mat(edgeRows), effectRows, stripeWork[stripe]);
        }
    });
}

void OpenCvChain::runTransparent(const cv::Mat& frame, ResultImages& results)
{
    frame.copyTo(frameOnDevice);
    greyStage(frameOnDevice, convertedOnDevice);
    edgeStage(convertedOnDevice, edgeOnDevice, transparentWork);
    effectStage(frameOnDevice, edgeOnDevice, effectOnDevice, transparentWork);
    // Kernels may still be queued here; copying into host memory waits for their results.
    convertedOnDevice.copyTo(results.converted);
    edgeOnDevice.copyTo(results.edge);
    effectOnDevice.copyTo(results.effect);
}
