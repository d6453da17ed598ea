#pragma once

#include <opencv2/core.hpp>

#include <vector>

// The chain's result images on the host: packed 8-bit grey, edge and effect images.
struct ResultImages {
    ResultImages(int width, int height);
    cv::Mat converted, edge, effect;
};

// Bytes in which two images of the same size and type differ.
long bytesDiffering(const cv::Mat& first, const cv::Mat& second);

// Bytes in which two sets of results differ.
struct ResultDifference {
    long converted = 0;
    long edge = 0;
    long effect = 0;
    long total() const { return converted + edge + effect; }
};
ResultDifference differenceOf(const ResultImages& first, const ResultImages& second);

// The chain's three stages done with OpenCV's own operations: grey conversion, 3 x 3 Sobel with
// replicated borders, magnitude scaled by the edge parameter and saturated to 8 bits, then the
// colour darkened in proportion to the edge strength. Three ways: plain calls on whole images,
// the same calls on row stripes spread over cv::parallel_for_, and the same calls on cv::UMat
// (OpenCV's transparent API, on its current OpenCL device). Intermediate images are kept between
// runs so that a run allocates nothing.
class OpenCvChain {
public:
    struct Times {
        double grey = 0;
        double sobel = 0;
        double effect = 0;
        double total() const { return grey + sobel + effect; }
    };

    // With a clock read between the stages.
    Times run(const cv::Mat& frame, ResultImages& results);
    // Grey in stripes; then Sobel and effect in stripes, each stripe reading the grey rows
    // around it, so that the bytes are those of run.
    void runInStripes(const cv::Mat& frame, ResultImages& results, int stripes);
    // Uploads the frame, runs the calls on UMat and downloads the three results.
    void runTransparent(const cv::Mat& frame, ResultImages& results);

    template <typename Image>
    struct Intermediates {
        Image gradientX, gradientY, floatX, floatY, magnitude, keep, keepColour;
    };

private:
    Intermediates<cv::Mat> whole;
    std::vector<Intermediates<cv::Mat>> stripeWork;
    Intermediates<cv::UMat> transparentWork;
    cv::UMat frameOnDevice, convertedOnDevice, edgeOnDevice, effectOnDevice;
};
