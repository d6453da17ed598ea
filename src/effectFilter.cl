// Ink sketch: every pixel of the colour image (already in the buffer) is darkened in proportion
// to its edge strength. `parameter` is the ink's strength in percent (its whole part, clamped to
// 0..100): an edge of 255 keeps (100 - parameter) % of its colour, an edge of e keeps
// 1 - parameter % x e / 255, rounded to nearest, ties upwards. Pixels without an edge, and all
// pixels at a strength of 0, are left alone.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it.
//
// On PoCL's CPU device a work-item is a turn of a loop over the work-group, and byte-wise loads
// three pixels apart do not vectorise there. So a work-item whose x is a multiple of RUN takes
// RUN pixels of its row with vector loads and stores, and the others have nothing to do.

#define RUN 16
#define FULL (255u * 100u)

// The share of its colour a pixel keeps, in units of 1 / FULL.
uint keepOf(uint strength, uint percent)
{
    return FULL - percent * strength;
}

// colour x keep / FULL, rounded to nearest, ties upwards. With keep = FULL (no edge) that is
// the colour itself.
uint darkened(uint colour, uint keep)
{
    return (2u * colour * keep + FULL) / (2u * FULL);
}

uint8 darkened8(uchar8 colour, ushort8 keep)
{
    return (2u * convert_uint8(colour) * convert_uint8(keep) + FULL) / (2u * FULL);
}

// 16 bytes of colour (5 1/3 pixels) with the keep of the pixel of each byte.
void darkenBytes(__global uchar* bytes, ushort16 keep)
{
    const uchar16 colour = vload16(0, bytes);
    vstore16((uchar16)(convert_uchar8(darkened8(colour.lo, keep.lo)),
                       convert_uchar8(darkened8(colour.hi, keep.hi))),
             0, bytes);
}

void effectPixel(__global uchar* image, __global const uchar* edge, uint pixel, uint percent)
{
    const uint keep = keepOf(edge[pixel], percent);
    for (uint channel = 0; channel < 3; ++channel)
        image[3 * pixel + channel] = (uchar)darkened(image[3 * pixel + channel], keep);
}

// RUN = 16 pixels: 48 bytes of colour, 16 edge bytes.
void effectRun(__global uchar* image, __global const uchar* edge, uint percent)
{
    const ushort16 keep = (ushort16)FULL - convert_ushort16(vload16(0, edge)) * (ushort)percent;
    darkenBytes(image, shuffle(keep, (ushort16)(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5)));
    darkenBytes(image + 16, shuffle(keep, (ushort16)(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10)));
    darkenBytes(image + 32, shuffle(keep, (ushort16)(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)));
}

// Work-item x, with x a multiple of RUN, does the columns x .. x + RUN - 1 of each launch-wide
// stripe of its rows, cut short by the stripe's and the image's end: every column is done by
// exactly one work-item, whatever the launch size.
__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint percent = (uint)fmax(0.0f, fmin(parameter, 100.0f));
    const uint first = get_global_id(0);
    const uint launchWidth = get_global_size(0);
    if (first % RUN != 0)
        return;
    for (uint y = get_global_id(1); y < height; y += get_global_size(1)) {
        for (uint stripe = 0; stripe + first < width; stripe += launchWidth) {
            const uint start = stripe + first;
            const uint end = min(min(start + RUN, stripe + launchWidth), width);
            const uint pixel = y * width + start;
            if (end - start == RUN)
                effectRun(image + 3 * pixel, edge + pixel, percent);
            else
                for (uint p = pixel; p < pixel + (end - start); ++p)
                    effectPixel(image, edge, p, percent);
        }
    }
}
