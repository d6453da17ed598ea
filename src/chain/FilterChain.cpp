/*
 * Feeds each stage's result to the next through host memory: every apply ends with a blocking
 * read, so its output is complete when it returns.
 */
#include "FilterChain.h"

void FilterChain::run(const cv::Mat& frame, cv::Mat& convertedFrame, cv::Mat& edgeFrame,
                      cv::Mat& effectFrame, cl_uint imageWidth, cl_uint imageHeight) const
{
    greyFilter.apply(frame.data, convertedFrame.data, imageWidth, imageHeight);
    sobelFilter.apply(convertedFrame.data, edgeFrame.data, imageWidth, imageHeight, edgeParameter);
    effectFilter.apply(frame.data, edgeFrame.data, effectFrame.data, imageWidth, imageHeight,
                       effectParameter);
}
