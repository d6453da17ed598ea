// Ink outlines: the colour image (already in the buffer) is darkened where the edge image is
// stronger than the threshold `parameter` (clamped to 0..255, its whole part), in proportion to
// how far the edge exceeds it: an edge of 255 is black, an edge at the threshold keeps its
// colour. Pixels at or below the threshold are left alone.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it. On PoCL's CPU device a work-group is a loop over
// its work-items, which the compiler turns into vector code when the body is straight: so the
// common case, a launch of exactly one work-item per pixel, takes a path without loops (its
// test is the same for every work-item).

// colour x (255 - strength) / span, rounded to nearest, ties upwards: the quotient
// (2 colour keep + span) / (2 span), taken as mul_hi(dividend, reciprocal) with reciprocal =
// ceil(2^32 / (2 span)). That is exact for every dividend below 2^32 / (2 span), far above the
// largest one here (below 2^17), and unlike a division the compiler may run it on every lane.
void effectPixel(__global uchar* image, __global const uchar* edge, uint pixel, uint threshold,
                 uint span, uint reciprocal)
{
    const uint strength = edge[pixel];
    if (strength <= threshold)
        return;
    const uint keep = 255u - strength;
    for (uint channel = 0; channel < 3; ++channel) {
        const uint colour = image[3 * pixel + channel];
        image[3 * pixel + channel] = (uchar)mul_hi(2u * colour * keep + span, reciprocal);
    }
}

__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint threshold = (uint)fmax(0.0f, fmin(parameter, 255.0f));
    const uint span = 255u - threshold;
    if (span == 0)
        return; // no edge is above a threshold of 255
    const uint reciprocal = 0xFFFFFFFFu / (2u * span) + 1u;
    if (get_global_size(0) == width && get_global_size(1) == height) {
        effectPixel(image, edge, get_global_id(1) * width + get_global_id(0), threshold, span, reciprocal);
        return;
    }
    for (uint y = get_global_id(1); y < height; y += get_global_size(1))
        for (uint x = get_global_id(0); x < width; x += get_global_size(0))
            effectPixel(image, edge, y * width + x, threshold, span, reciprocal);
}
