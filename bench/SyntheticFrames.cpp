/*
 * Draws a test picture from the size and index alone, so the same arguments give the same frame
 * and a rising index gives movement.
 */
#include "SyntheticFrames.h"

#include <opencv2/imgproc.hpp>

#include <string>

cv::Mat syntheticFrame(int width, int height, int index)
{
    cv::Mat frame(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        auto* row = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < width; ++x)
            row[x] = cv::Vec3b(static_cast<uchar>(255 * x / width),
                               static_cast<uchar>(255 * y / height),
                               static_cast<uchar>((x + y + 8 * index) & 0xFF));
    }
    // Shapes and text scale with the height: 480 rows give a unit of 10, and the lower limit of 1
    // keeps sizes above zero on small frames.
    const int unit = std::max(1, height / 48);
    const int shift = index * unit;
    for (int i = 0; i < 12; ++i) {
        // The remainders wrap centres back into the frame: at 640 x 480 with index 1, shape 3
        // lands at x = 160 + 10 = 170 and y = 840 % 480 = 360.
        const cv::Point centre((i * width / 12 + shift) % width, (i * 7 * height / 12) % height);
        const cv::Scalar colour(37 * i % 256, 91 * i % 256, 53 * i % 256);
        cv::circle(frame, centre, (2 + i % 5) * unit, colour, i % 2 ? cv::FILLED : unit / 2 + 1);
        cv::rectangle(frame, cv::Rect(centre.x / 2, centre.y / 3 + unit, 6 * unit, 4 * unit),
                      cv::Scalar(255, 255, 255) - colour, i % 3 ? unit / 3 + 1 : cv::FILLED);
    }
    for (int line = 0; line < 6; ++line)
        cv::putText(frame, "frame " + std::to_string(index) + " line " + std::to_string(line),
                    cv::Point(2 * unit + shift, (8 + 7 * line) * unit), cv::FONT_HERSHEY_SIMPLEX,
                    unit / 8.0, cv::Scalar(20, 20, 20), unit / 4 + 1, cv::LINE_AA);
    return frame;
}
