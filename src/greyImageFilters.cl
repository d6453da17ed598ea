// Grey conversion and Sobel edges over packed 8-bit images of width x height pixels.
//
// Launch ranges may be larger than the image (the host keeps its buffers when an image shrinks)
// or, for an image of another shape, smaller in one dimension. Every kernel therefore strides
// over the image by its launch size: every pixel is written exactly once and nothing outside
// the image is touched.
//
// On a CPU device a work-item is a turn of a loop, so the kernels give each active work-item a
// run of pixels to do with vector loads and stores and leave the others idle.

// Pixels per active work-item of "grey" along x: one vector of 16.
#define GREY_RUN 16

// Rec. 601 luma, rounded to nearest: (299 R + 587 G + 114 B) / 1000, ties upwards.
uchar greyOf(uint blue, uint green, uint red)
{
    return (uchar)((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// 16 pixels of blue, green, red (48 bytes) to 16 grey bytes.
uchar16 greyRun(__global const uchar* colour)
{
    const uchar16 a = vload16(0, colour);
    const uchar16 b = vload16(1, colour);
    const uchar16 c = vload16(2, colour);
    const uint16 blue = convert_uint16((uchar16)(a.s0, a.s3, a.s6, a.s9, a.sc, a.sf, b.s2, b.s5,
                                                 b.s8, b.sb, b.se, c.s1, c.s4, c.s7, c.sa, c.sd));
    const uint16 green = convert_uint16((uchar16)(a.s1, a.s4, a.s7, a.sa, a.sd, b.s0, b.s3, b.s6,
                                                  b.s9, b.sc, b.sf, c.s2, c.s5, c.s8, c.sb, c.se));
    const uint16 red = convert_uint16((uchar16)(a.s2, a.s5, a.s8, a.sb, a.se, b.s1, b.s4, b.s7,
                                                b.sa, b.sd, c.s0, c.s3, c.s6, c.s9, c.sc, c.sf));
    return convert_uchar16((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

// Work-item x with x a multiple of GREY_RUN does the columns x .. x + GREY_RUN - 1 of each
// launch-wide stripe of its rows (cut short by the stripe's and the image's end); so every
// column is done by exactly one work-item, whatever the launch size.
__kernel void grey(__global const uchar* colour, __global uchar* grey, uint width, uint height)
{
    const uint first = get_global_id(0);
    const uint span = get_global_size(0);
    if (first % GREY_RUN != 0)
        return;
    for (uint y = get_global_id(1); y < height; y += get_global_size(1)) {
        for (uint stripe = 0; stripe + first < width; stripe += span) {
            const uint start = stripe + first;
            const uint end = min(min(start + GREY_RUN, stripe + span), width);
            const uint pixel = y * width + start;
            if (end - start == GREY_RUN) {
                vstore16(greyRun(colour + 3 * pixel), 0, grey + pixel);
            } else {
                for (uint p = pixel; p < pixel + (end - start); ++p)
                    grey[p] = greyOf(colour[3 * p], colour[3 * p + 1], colour[3 * p + 2]);
            }
        }
    }
}

#define GROUP_SIDE 10
#define BLOCK_SIDE 8

// parameter x |gradient|, rounded to nearest (ties upwards) and saturated at 255. The value v is
// the largest with (2v - 1)^2 <= 4 parameter^2 |gradient|^2; only exact integer and correctly
// rounded float operations decide it, so every device gives the same byte.
uchar edgeStrength(int gradientX, int gradientY, float parameter)
{
    const int squaredMagnitude = gradientX * gradientX + gradientY * gradientY;
    const float bound = (parameter * parameter) * (float)(4 * squaredMagnitude);
    if (bound >= 259081.0f) // (2 * 255 - 1)^2
        return 255;
    if (!(bound >= 1.0f))
        return 0;
    int value = (int)((sqrt(bound) + 1.0f) * 0.5f);
    if ((float)((2 * value - 1) * (2 * value - 1)) > bound)
        --value;
    else if ((float)((2 * value + 1) * (2 * value + 1)) <= bound)
        ++value;
    return (uchar)value;
}

// edgeStrength for 8 pixels at once, lane by lane the same decisions.
uchar8 edgeStrength8(int8 gradientX, int8 gradientY, float parameter)
{
    const int8 squaredMagnitude = gradientX * gradientX + gradientY * gradientY;
    const float8 bound = (parameter * parameter) * convert_float8(4 * squaredMagnitude);
    int8 value = convert_int8((sqrt(bound) + 1.0f) * 0.5f);
    const int8 below = 2 * value - 1;
    const int8 above = 2 * value + 1;
    const int8 tooHigh = convert_float8(below * below) > bound;
    const int8 tooLow = !tooHigh & (convert_float8(above * above) <= bound);
    value += tooHigh;  // true is -1
    value -= tooLow;
    value = select(value, (int8)255, bound >= 259081.0f);
    value = select(value, (int8)0, !(bound >= 1.0f));
    return convert_uchar8(value);
}

// Sobel gradients of one row of 8 pixels from the rows above, at and below it, each given from
// one pixel left of the row's first pixel.
uchar8 sobelRow(__global const uchar* above, __global const uchar* row,
                __global const uchar* below, float parameter)
{
    const int8 aboveLeft = convert_int8(vload8(0, above));
    const int8 aboveMiddle = convert_int8(vload8(0, above + 1));
    const int8 aboveRight = convert_int8(vload8(0, above + 2));
    const int8 left = convert_int8(vload8(0, row));
    const int8 right = convert_int8(vload8(0, row + 2));
    const int8 belowLeft = convert_int8(vload8(0, below));
    const int8 belowMiddle = convert_int8(vload8(0, below + 1));
    const int8 belowRight = convert_int8(vload8(0, below + 2));
    const int8 gradientX = (aboveRight + 2 * right + belowRight) - (aboveLeft + 2 * left + belowLeft);
    const int8 gradientY = (belowLeft + 2 * belowMiddle + belowRight) - (aboveLeft + 2 * aboveMiddle + aboveRight);
    return edgeStrength8(gradientX, gradientY, parameter);
}

// One block whose one-pixel border lies inside the image: plain vector loads, no clamping.
void sobelInnerBlock(__global const uchar* grey, __global uchar* edge, uint width, int x0,
                     int y0, float parameter)
{
    for (int y = y0; y < y0 + BLOCK_SIDE; ++y) {
        __global const uchar* row = grey + y * width + x0 - 1;
        vstore8(sobelRow(row - width, row, row + width, parameter), 0, edge + y * width + x0);
    }
}

// One block at the image's edge: pixels beyond the edges repeat the nearest edge pixel, and
// only pixels inside the image are written.
void sobelEdgeBlock(__global const uchar* grey, __global uchar* edge, uint width, uint height,
                    int x0, int y0, float parameter)
{
    const int lastX = (int)width - 1;
    const int lastY = (int)height - 1;
    for (int y = y0; y < min(y0 + BLOCK_SIDE, (int)height); ++y) {
        __global const uchar* above = grey + max(y - 1, 0) * width;
        __global const uchar* row = grey + y * width;
        __global const uchar* below = grey + min(y + 1, lastY) * width;
        for (int x = x0; x < min(x0 + BLOCK_SIDE, (int)width); ++x) {
            const int l = max(x - 1, 0);
            const int r = min(x + 1, lastX);
            const int gradientX = (above[r] + 2 * row[r] + below[r]) - (above[l] + 2 * row[l] + below[l]);
            const int gradientY = (below[l] + 2 * below[x] + below[r]) - (above[l] + 2 * above[x] + above[r]);
            edge[y * width + x] = edgeStrength(gradientX, gradientY, parameter);
        }
    }
}

// Sobel gradient magnitude, one 8 x 8 block of edge pixels per 10 x 10 work-group (the host's
// launch shape, with a local tile for the block and its border). On a CPU device a whole block
// done by one work-item with vector loads is cheaper than a tile shared over a barrier, so the
// first work-item of each group does its block straight from the grey image and the tile is
// left unused. Pixels beyond the image's edges repeat the nearest edge pixel.
__kernel __attribute__((reqd_work_group_size(GROUP_SIDE, GROUP_SIDE, 1)))
void sobel(__global const uchar* grey, __global uchar* edge, uint width, uint height,
           float parameter, __local uchar* tile)
{
    if (get_local_id(0) != 0 || get_local_id(1) != 0)
        return;
    const uint blocksAcross = (width + BLOCK_SIDE - 1) / BLOCK_SIDE;
    const uint blocksDown = (height + BLOCK_SIDE - 1) / BLOCK_SIDE;
    for (uint blockY = get_group_id(1); blockY < blocksDown; blockY += get_num_groups(1)) {
        for (uint blockX = get_group_id(0); blockX < blocksAcross; blockX += get_num_groups(0)) {
            const int x0 = (int)(blockX * BLOCK_SIDE);
            const int y0 = (int)(blockY * BLOCK_SIDE);
            const bool borderInside = x0 >= 1 && x0 + BLOCK_SIDE < (int)width && y0 >= 1 &&
                                      y0 + BLOCK_SIDE < (int)height;
            if (borderInside)
                sobelInnerBlock(grey, edge, width, x0, y0, parameter);
            else
                sobelEdgeBlock(grey, edge, width, height, x0, y0, parameter);
        }
    }
}
