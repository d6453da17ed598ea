// Ink sketch: every pixel of the colour image (already in the buffer) is darkened in proportion
// to its edge strength. `parameter` is the ink's strength in percent (its whole part, clamped to
// 0..100): an edge of 255 keeps (100 - parameter) % of its colour, an edge of e keeps
// 1 - parameter % x e / 255, rounded to nearest, ties upwards. Pixels without an edge, and all
// pixels at a strength of 0, are left alone.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it. On PoCL's CPU device a work-group is a loop over
// its work-items, which runs fastest when the body is straight: so the common case, a launch of
// exactly one work-item per pixel, takes a path without loops (its test is the same for every
// work-item).

void effectPixel(__global uchar* image, __global const uchar* edge, uint pixel, uint percent)
{
    const uint full = 255u * 100u;
    const uint ink = percent * edge[pixel];
    if (ink == 0u)
        return;
    const uint keep = full - ink;
    for (uint channel = 0; channel < 3; ++channel) {
        const uint colour = image[3 * pixel + channel];
        image[3 * pixel + channel] = (uchar)((2u * colour * keep + full) / (2u * full));
    }
}

__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint percent = (uint)fmax(0.0f, fmin(parameter, 100.0f));
    if (get_global_size(0) == width && get_global_size(1) == height) {
        effectPixel(image, edge, get_global_id(1) * width + get_global_id(0), percent);
        return;
    }
    for (uint y = get_global_id(1); y < height; y += get_global_size(1))
        for (uint x = get_global_id(0); x < width; x += get_global_size(0))
            effectPixel(image, edge, y * width + x, percent);
}
