// Ink sketch: every pixel of the colour image (already in the buffer) is darkened in proportion
// to its edge strength. `parameter` is the ink's strength in percent (its whole part, clamped to
// 0..100): an edge of 255 keeps (100 - parameter) % of its colour, an edge of e keeps
// 1 - parameter % x e / 255, rounded to nearest, ties upwards. Pixels without an edge, and all
// pixels at a strength of 0, keep their colour exactly.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it. On PoCL's CPU device a work-group is a loop over
// its work-items, which runs fastest when the body is straight: so the common case, a launch of
// exactly one work-item per pixel, takes a path without loops that works byte by byte (its test
// is the same for every work-item).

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

// The byte `column` of row `row` (of 3 x width bytes): each byte is darkened by the ink of its
// own pixel. Neighbouring work-items touch neighbouring bytes, which vectorises on a CPU and
// coalesces on a GPU.
void effectByte(__global uchar* image, __global const uchar* edge, uint width, uint row,
                uint column, uint percent)
{
    const uint full = 255u * 100u;
    const uint keep = full - percent * edge[row * width + column / 3u];
    const uint byte = 3u * row * width + column;
    image[byte] = (uchar)((2u * image[byte] * keep + full) / (2u * full));
}

__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint percent = (uint)fmax(0.0f, fmin(parameter, 100.0f));
    if (get_global_size(0) == width && get_global_size(1) == height) {
        // The launch has one work-item per pixel: work-item x of a row takes its bytes x,
        // x + width and x + 2 width.
        const uint x = get_global_id(0);
        const uint y = get_global_id(1);
        effectByte(image, edge, width, y, x, percent);
        effectByte(image, edge, width, y, x + width, percent);
        effectByte(image, edge, width, y, x + 2u * width, percent);
        return;
    }
    for (uint y = get_global_id(1); y < height; y += get_global_size(1))
        for (uint x = get_global_id(0); x < width; x += get_global_size(0))
            effectPixel(image, edge, y * width + x, percent);
}
