// Ink sketch: every pixel of the colour image (already in the buffer) is darkened in proportion
// to its edge strength. `parameter` is the ink's strength in percent (its whole part, clamped to
// 0..100): an edge of 255 keeps (100 - parameter) % of its colour, an edge of e keeps
// 1 - parameter % x e / 255, rounded to nearest, ties upwards. Pixels without an edge, and all
// pixels at a strength of 0, keep their colour exactly.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it. The common case, a launch of exactly one
// work-item per pixel, takes a path of its own: byte by byte on GPUs and accelerators, row by
// row with 8-pixel vectors where the kernel is compiled for the host processor.
//
// Every helper function is static, so that a GPU compiler keeps it only inlined into the kernels
// instead of emitting it as an external function of its own.
// A device compiles one of the two forms of a kernel, so the functions that start either form
// are also marked unused: the form not taken is left out without a warning.

static void effectPixel(__global uchar* image, __global const uchar* edge, uint pixel, uint percent)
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
static __attribute__((unused)) void effectByte(__global uchar* image, __global const uchar* edge,
                                               uint width, uint row, uint column, uint percent)
{
    const uint full = 255u * 100u;
    const uint keep = full - percent * edge[row * width + column / 3u];
    const uint byte = 3u * row * width + column;
    image[byte] = (uchar)((2u * image[byte] * keep + full) / (2u * full));
}

// Where the kernel is compiled for the host's own processor (a CPU device, on which a work-group
// is a loop over its work-items), one work-item per row with 8-pixel vectors is much faster than
// a work-item per byte. Defining EFFECT_PER_BYTE or EFFECT_WHOLE_ROWS in front of the source
// picks one form on every device.
#if !defined(EFFECT_PER_BYTE) && !defined(EFFECT_WHOLE_ROWS) &&                        \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__))
#define EFFECT_WHOLE_ROWS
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

// The multipliers M of 8 pixels with ink = percent x edge (0 .. 25500): each of their bytes c
// becomes (c M + 2^22) >> 23, which is (2 c keep + full) / (2 full) for every c and keep.
// (M = 2^23 - floor(ink 2^23 / full) and 2^23 / full = 328 + 6152 / 6375, so that nothing
// overflows 32 bits.)
static uint8 multipliersOf(uchar8 strength, uint percent)
{
    const uint8 ink = percent * convert_uint8(strength);
    return (uint8)(1u << 23) - (328u * ink + ink * 6152u / 6375u);
}

// The 8 bytes from `bytes` on, each with its own pixel's multiplier.
static void darken8(__global uchar* bytes, uint8 multiplier)
{
    const uint8 colour = convert_uint8(vload8(0, bytes));
    store8(convert_uchar8((colour * multiplier + (1u << 22)) >> 23), bytes);
}

// 8 pixels (24 bytes) from `bytes` on, with their edge strengths; byte b belongs to pixel b / 3.
static void effectRun(__global uchar* bytes, uchar8 strength, uint percent)
{
    const uint8 multiplier = multipliersOf(strength, percent);
    darken8(bytes, multiplier.s00011122);
    darken8(bytes + 8, multiplier.s23334445);
    darken8(bytes + 16, multiplier.s55666777);
}

// Runs of 16 pixels whose edges are all 0 are passed over. (The vectors stay 8 wide: oclgrind,
// which checks these kernels, loses track of which lanes are initialised in wider shuffles.)
static __attribute__((unused)) void effectRow(__global uchar* image, __global const uchar* edge,
                                              uint width, uint row, uint percent)
{
    __global uchar* colour = image + 3u * row * width;
    __global const uchar* edgeRow = edge + row * width;
    uint x = 0;
    for (; x + 16u <= width; x += 16u) {
        const uchar8 left = vload8(0, edgeRow + x);
        const uchar8 right = vload8(1, edgeRow + x);
        if (any((left | right) != (uchar8)0)) {
            effectRun(colour + 3u * x, left, percent);
            effectRun(colour + 3u * x + 24u, right, percent);
        }
    }
    for (; x < width; ++x)
        effectPixel(image, edge, row * width + x, percent);
}

__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint percent = (uint)fmax(0.0f, fmin(parameter, 100.0f));
    if (get_global_size(0) == width && get_global_size(1) == height) {
#ifdef EFFECT_WHOLE_ROWS
        // The first work-item of each row does the whole row.
        if (get_global_id(0) == 0)
            effectRow(image, edge, width, get_global_id(1), percent);
#else
        // Work-item x of a row takes its bytes x, x + width and x + 2 width.
        const uint x = get_global_id(0);
        const uint y = get_global_id(1);
        effectByte(image, edge, width, y, x, percent);
        effectByte(image, edge, width, y, x + width, percent);
        effectByte(image, edge, width, y, x + 2u * width, percent);
#endif
        return;
    }
    for (uint y = get_global_id(1); y < height; y += get_global_size(1))
        for (uint x = get_global_id(0); x < width; x += get_global_size(0))
            effectPixel(image, edge, y * width + x, percent);
}
