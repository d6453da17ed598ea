// Grey conversion and Sobel edges over packed 8-bit images of width x height pixels.
//
// Launch ranges may be larger than the image (the host keeps its buffers when an image shrinks)
// or, for an image of another shape, smaller in one dimension. Every kernel therefore strides
// over the image by its launch size: every pixel is written exactly once and nothing outside
// the image is touched.
//
// On PoCL's CPU device a work-group is a loop over its work-items, which the compiler turns into
// vector code when the body is straight: so the common case, a launch of exactly one work-item
// per pixel, takes a branch-free path of its own (its test is the same for every work-item).
//
// Every helper function is static, so that a GPU compiler keeps it only inlined into the kernels
// instead of emitting it as an external function of its own (on AMD GPUs, the whole-block
// helpers among them need scratch memory).
// A device compiles one of the two forms of a kernel, so the functions that start either form
// are also marked unused: the form not taken is left out without a warning.

// Rec. 601 luma, rounded to nearest: (299 R + 587 G + 114 B) / 1000, ties upwards.
static void greyPixel(__global const uchar* colour, __global uchar* grey, uint pixel)
{
    const uint blue = colour[3 * pixel];
    const uint green = colour[3 * pixel + 1];
    const uint red = colour[3 * pixel + 2];
    grey[pixel] = (uchar)((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

__kernel void grey(__global const uchar* colour, __global uchar* grey, uint width, uint height)
{
    if (get_global_size(0) == width && get_global_size(1) == height) {
        greyPixel(colour, grey, get_global_id(1) * width + get_global_id(0));
        return;
    }
    for (uint y = get_global_id(1); y < height; y += get_global_size(1))
        for (uint x = get_global_id(0); x < width; x += get_global_size(0))
            greyPixel(colour, grey, y * width + x);
}

#define GROUP_SIDE 10
#define BLOCK_SIDE 8

// parameter x |gradient|, rounded to nearest (ties upwards) and saturated at 255: the largest v
// up to 255 with (2v - 1)^2 <= bound = 4 parameter^2 |gradient|^2, and 0 where there is none (or
// the bound is not a number). The square root only proposes v or v + 1: its margin of 1/64 is far
// above the error any device's square root may make; the exact integer square and a comparison
// with the correctly rounded bound then decide, so every device gives the same byte.
#define EDGE_MARGIN 0.515625f // 1/2 + 1/64

static uchar edgeStrength(int gradientX, int gradientY, float parameter)
{
    const int squaredMagnitude = gradientX * gradientX + gradientY * gradientY;
    const float bound = (parameter * parameter) * (float)(4 * squaredMagnitude);
    int value = (int)fmin(sqrt(bound) * 0.5f + EDGE_MARGIN, 256.0f);
    const int below = 2 * value - 1;
    if ((float)(below * below) > bound)
        --value;
    return bound >= 0.0f ? (uchar)clamp(value, 0, 255) : 0;
}

// edgeStrength for 8 pixels at once, lane by lane the same decisions.
static uchar8 edgeStrength8(int8 gradientX, int8 gradientY, float parameter)
{
    const int8 squaredMagnitude = gradientX * gradientX + gradientY * gradientY;
    const float8 bound = (parameter * parameter) * convert_float8(4 * squaredMagnitude);
    int8 value = convert_int8(fmin(sqrt(bound) * 0.5f + EDGE_MARGIN, 256.0f));
    const int8 below = 2 * value - 1;
    value += convert_float8(below * below) > bound; // true is -1
    // clamp with vector bounds: oclgrind, which checks these kernels, gets the scalar form wrong.
    return convert_uchar8(select((int8)0, clamp(value, (int8)0, (int8)255), bound >= 0.0f));
}

// The edge pixel at (x, y); neighbours beyond the image's edges repeat the nearest edge pixel.
static uchar sobelPixel(__global const uchar* grey, uint width, uint height, int x, int y,
                        float parameter)
{
    __global const uchar* above = grey + max(y - 1, 0) * width;
    __global const uchar* row = grey + y * width;
    __global const uchar* below = grey + min(y + 1, (int)height - 1) * width;
    const int l = max(x - 1, 0);
    const int r = min(x + 1, (int)width - 1);
    const int gradientX = (above[r] + 2 * row[r] + below[r]) - (above[l] + 2 * row[l] + below[l]);
    const int gradientY = (below[l] + 2 * below[x] + below[r]) - (above[l] + 2 * above[x] + above[r]);
    return edgeStrength(gradientX, gradientY, parameter);
}

// The 8 x 8 block's pixels that lie in the image, one by one.
static void sobelBlockPixels(__global const uchar* grey, __global uchar* edge, uint width,
                             uint height, float parameter, int x0, int y0)
{
    for (int y = y0; y < min(y0 + BLOCK_SIDE, (int)height); ++y)
        for (int x = x0; x < min(x0 + BLOCK_SIDE, (int)width); ++x)
            edge[y * width + x] = sobelPixel(grey, width, height, x, y, parameter);
}

// One 8 x 8 block through the group's tile: every work-item loads one pixel of the block or its
// border (clamped to the image's edges), and after the barrier the inner 8 x 8 work-items each
// write one edge pixel inside the image.
static __attribute__((unused)) void sobelTileBlock(__global const uchar* grey,
                                                   __global uchar* edge, uint width, uint height,
                                                   float parameter, __local uchar* tile,
                                                   uint blockX, uint blockY)
{
    const int localX = get_local_id(0);
    const int localY = get_local_id(1);
    const int x = (int)(blockX * BLOCK_SIDE) + localX - 1;
    const int y = (int)(blockY * BLOCK_SIDE) + localY - 1;
    const int sourceX = clamp(x, 0, (int)width - 1);
    const int sourceY = clamp(y, 0, (int)height - 1);
    tile[localY * GROUP_SIDE + localX] = grey[sourceY * width + sourceX];
    barrier(CLK_LOCAL_MEM_FENCE);
    const bool inner = localX >= 1 && localX <= BLOCK_SIDE && localY >= 1 && localY <= BLOCK_SIDE;
    if (inner && x < (int)width && y < (int)height) {
        const int t = localY * GROUP_SIDE + localX;
        const int topLeft = tile[t - GROUP_SIDE - 1];
        const int top = tile[t - GROUP_SIDE];
        const int topRight = tile[t - GROUP_SIDE + 1];
        const int left = tile[t - 1];
        const int right = tile[t + 1];
        const int bottomLeft = tile[t + GROUP_SIDE - 1];
        const int bottom = tile[t + GROUP_SIDE];
        const int bottomRight = tile[t + GROUP_SIDE + 1];
        const int gradientX = (topRight + 2 * right + bottomRight) - (topLeft + 2 * left + bottomLeft);
        const int gradientY = (bottomLeft + 2 * bottom + bottomRight) - (topLeft + 2 * top + topRight);
        edge[y * width + x] = edgeStrength(gradientX, gradientY, parameter);
    }
    // The tile is loaded afresh for the group's next block.
    barrier(CLK_LOCAL_MEM_FENCE);
}

// Where the kernel is compiled for the host's own processor (a CPU device, on which a work-group
// is a loop over its work-items and local memory is ordinary memory), one work-item doing the
// whole block with vector loads and stores is several times faster than the tile shared over a
// barrier. Everywhere else (GPUs, accelerators) the group shares the tile. Defining
// SOBEL_SHARED_TILE or SOBEL_WHOLE_BLOCKS in front of the source picks one form on every device.
#if !defined(SOBEL_SHARED_TILE) && !defined(SOBEL_WHOLE_BLOCKS) &&                     \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__))
#define SOBEL_WHOLE_BLOCKS
#endif

// vstore8 stores byte by byte where the compiler cannot prove the address aligned; through a
// packed wrapper the 8 bytes go out in one unaligned store.
typedef struct __attribute__((packed)) {
    uchar8 bytes;
} UnalignedBytes8;

static void store8(uchar8 value, __global uchar* target)
{
    ((__global UnalignedBytes8*)target)->bytes = value;
}

// One row of 8 pixels seen through the 3 x 3 Sobel kernels: the difference of each pixel's right
// and left neighbours and its smoothed value (left + 2 middle + right). At the image's left or
// right edge the missing neighbour repeats the edge pixel.
struct SobelRow {
    int8 difference;
    int8 smoothed;
};

static struct SobelRow sobelRowAt(__global const uchar* pixels, bool leftEdge, bool rightEdge)
{
    const int8 middle = convert_int8(vload8(0, pixels));
    const int8 left = leftEdge ? middle.s00123456 : convert_int8(vload8(0, pixels - 1));
    const int8 right = rightEdge ? middle.s12345677 : convert_int8(vload8(0, pixels + 1));
    struct SobelRow row = {right - left, left + 2 * middle + right};
    return row;
}

// The block from (x0, y0) on, whose 8 columns lie in the image, with vector loads and stores:
// each grey row is loaded once and used for the three edge rows it touches.
static void sobelBlockVectors(__global const uchar* grey, __global uchar* edge, uint width,
                              uint height, int x0, int y0, float parameter)
{
    const int lastY = (int)height - 1;
    const bool leftEdge = x0 == 0;
    const bool rightEdge = x0 + BLOCK_SIDE == (int)width;
    __global const uchar* column = grey + x0;
    struct SobelRow above = sobelRowAt(column + max(y0 - 1, 0) * width, leftEdge, rightEdge);
    struct SobelRow middle = sobelRowAt(column + y0 * width, leftEdge, rightEdge);
    for (int y = y0; y < min(y0 + BLOCK_SIDE, (int)height); ++y) {
        const struct SobelRow below = sobelRowAt(column + min(y + 1, lastY) * width, leftEdge, rightEdge);
        const int8 gradientX = above.difference + 2 * middle.difference + below.difference;
        const int8 gradientY = below.smoothed - above.smoothed;
        store8(edgeStrength8(gradientX, gradientY, parameter), edge + y * width + x0);
        above = middle;
        middle = below;
    }
}

// One 8 x 8 block done by a single work-item; a block that reaches past the image's right edge
// pixel by pixel.
static __attribute__((unused)) void sobelWholeBlock(__global const uchar* grey,
                                                    __global uchar* edge, uint width, uint height,
                                                    float parameter, uint blockX, uint blockY)
{
    const int x0 = blockX * BLOCK_SIDE;
    const int y0 = blockY * BLOCK_SIDE;
    if (x0 + BLOCK_SIDE <= (int)width)
        sobelBlockVectors(grey, edge, width, height, x0, y0, parameter);
    else
        sobelBlockPixels(grey, edge, width, height, parameter, x0, y0);
}

static void sobelBlock(__global const uchar* grey, __global uchar* edge, uint width, uint height,
                       float parameter, __local uchar* tile, uint blockX, uint blockY)
{
#ifdef SOBEL_WHOLE_BLOCKS
    (void)tile;
    sobelWholeBlock(grey, edge, width, height, parameter, blockX, blockY);
#else
    sobelTileBlock(grey, edge, width, height, parameter, tile, blockX, blockY);
#endif
}

// Sobel gradient magnitude, one 8 x 8 block of edge pixels per 10 x 10 work-group: the block and
// its one-pixel border make the group's 10 x 10 tile. Pixels beyond the image's edges repeat the
// nearest edge pixel. A launch with fewer groups than the image has blocks (an image of another
// shape than the recorded size) takes the blocks in turns; the test is the same for the whole
// group, as its barriers need.
__kernel __attribute__((reqd_work_group_size(GROUP_SIDE, GROUP_SIDE, 1)))
void sobel(__global const uchar* grey, __global uchar* edge, uint width, uint height,
           float parameter, __local uchar* tile)
{
#ifdef SOBEL_WHOLE_BLOCKS
    // The group's first work-item does the work; the others have nothing to do.
    if (get_local_id(0) != 0 || get_local_id(1) != 0)
        return;
#endif
    const uint blocksAcross = (width + BLOCK_SIDE - 1) / BLOCK_SIDE;
    const uint blocksDown = (height + BLOCK_SIDE - 1) / BLOCK_SIDE;
    if (blocksAcross <= get_num_groups(0) && blocksDown <= get_num_groups(1)) {
        if (get_group_id(0) < blocksAcross && get_group_id(1) < blocksDown)
            sobelBlock(grey, edge, width, height, parameter, tile, get_group_id(0), get_group_id(1));
        return;
    }
    for (uint blockY = get_group_id(1); blockY < blocksDown; blockY += get_num_groups(1))
        for (uint blockX = get_group_id(0); blockX < blocksAcross; blockX += get_num_groups(0))
            sobelBlock(grey, edge, width, height, parameter, tile, blockX, blockY);
}
