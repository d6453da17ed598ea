// Ink outlines: the colour image (already in the buffer) is darkened where the edge image is
// stronger than the threshold `parameter` (clamped to 0..255, its whole part), in proportion to
// how far the edge exceeds it: an edge of 255 is black, an edge at the threshold keeps its
// colour. Pixels at or below the threshold are left alone.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it. On a CPU device a work-item is a turn of a loop,
// so each active work-item takes a run of pixels with vector loads and the others stay idle.

// Pixels per active work-item along x: one vector of 16.
#define EFFECT_RUN 16

// colour x keep / span, rounded to nearest, ties upwards: (2 colour keep + span) / (2 span).
// The quotient is taken as mul_hi(n, reciprocal) with reciprocal = ceil(2^32 / (2 span)),
// which is exact for every n below 2^32 / (2 span), far above the largest n here (2^17).
uint darken(uint colour, uint keep, uint span, uint reciprocal)
{
    return mul_hi(2u * colour * keep + span, reciprocal);
}

uint16 darken16(uint16 colour, uint16 keep, uint span, uint reciprocal)
{
    return mul_hi(2u * colour * keep + span, (uint16)reciprocal);
}

// 16 pixels (48 bytes of colour) with their 16 edge bytes. A pixel at or below the threshold
// gets keep = span, which gives back its colour exactly, so every lane takes the same path.
void effectRun(__global uchar* image, uchar16 strength, uint threshold, uint span,
               uint reciprocal)
{
    const uint16 s = convert_uint16(strength);
    const uchar16 keep = convert_uchar16(select((uint16)span, 255u - s, s > threshold));
    const uchar16 keepA = shuffle(keep, (uchar16)(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5));
    const uchar16 keepB = shuffle(keep, (uchar16)(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10));
    const uchar16 keepC = shuffle(keep, (uchar16)(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15));
    for (int part = 0; part < 3; ++part) {
        const uchar16 partKeep = part == 0 ? keepA : part == 1 ? keepB : keepC;
        const uint16 colour = convert_uint16(vload16(part, image));
        vstore16(convert_uchar16(darken16(colour, convert_uint16(partKeep), span, reciprocal)),
                 part, image);
    }
}

// Work-item x with x a multiple of EFFECT_RUN does the columns x .. x + EFFECT_RUN - 1 of each
// launch-wide stripe of its rows (cut short by the stripe's and the image's end); so every
// column is done by exactly one work-item, whatever the launch size. Runs without any edge
// above the threshold, the common case, read no colour and write nothing.
__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint threshold = (uint)fmax(0.0f, fmin(parameter, 255.0f));
    const uint span = 255u - threshold;
    const uint first = get_global_id(0);
    const uint launchWidth = get_global_size(0);
    if (span == 0 || first % EFFECT_RUN != 0)
        return; // nothing is above a threshold of 255
    const uint reciprocal = 0xFFFFFFFFu / (2u * span) + 1u;
    for (uint y = get_global_id(1); y < height; y += get_global_size(1)) {
        for (uint stripe = 0; stripe + first < width; stripe += launchWidth) {
            const uint start = stripe + first;
            const uint end = min(min(start + EFFECT_RUN, stripe + launchWidth), width);
            const uint pixel = y * width + start;
            if (end - start == EFFECT_RUN) {
                const uchar16 strength = vload16(0, edge + pixel);
                if (any(convert_uint16(strength) > threshold))
                    effectRun(image + 3 * pixel, strength, threshold, span, reciprocal);
                continue;
            }
            for (uint p = pixel; p < pixel + (end - start); ++p) {
                const uint strength = edge[p];
                if (strength <= threshold)
                    continue;
                for (uint channel = 0; channel < 3; ++channel) {
                    __global uchar* value = image + 3 * p + channel;
                    *value = (uchar)darken(*value, 255u - strength, span, reciprocal);
                }
            }
        }
    }
}
