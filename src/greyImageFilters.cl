// Grey conversion and Sobel edges over packed 8-bit images of width x height pixels.
//
// Launch ranges may be larger than the image (the host keeps its buffers when an image shrinks)
// or, for an image of another shape, smaller in one dimension. Every kernel therefore strides
// over the image by its launch size: every pixel is written exactly once and nothing outside
// the image is touched.

// Rec. 601 luma, rounded to nearest: (299 R + 587 G + 114 B) / 1000, ties upwards.
__kernel void grey(__global const uchar* colour, __global uchar* grey, uint width, uint height)
{
    for (uint y = get_global_id(1); y < height; y += get_global_size(1)) {
        for (uint x = get_global_id(0); x < width; x += get_global_size(0)) {
            const uint pixel = y * width + x;
            const uint blue = colour[3 * pixel];
            const uint green = colour[3 * pixel + 1];
            const uint red = colour[3 * pixel + 2];
            grey[pixel] = (uchar)((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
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

// Sobel gradient magnitude. Each 10 x 10 work-group loads an 8 x 8 block of the grey image with
// its one-pixel border into local memory; pixels beyond the image's edges repeat the nearest
// edge pixel. The inner 8 x 8 work-items each write one edge pixel.
__kernel __attribute__((reqd_work_group_size(GROUP_SIDE, GROUP_SIDE, 1)))
void sobel(__global const uchar* grey, __global uchar* edge, uint width, uint height,
           float parameter, __local uchar* tile)
{
    const int localX = get_local_id(0);
    const int localY = get_local_id(1);
    const bool inner = localX >= 1 && localX <= BLOCK_SIDE && localY >= 1 && localY <= BLOCK_SIDE;
    const uint blocksAcross = (width + BLOCK_SIDE - 1) / BLOCK_SIDE;
    const uint blocksDown = (height + BLOCK_SIDE - 1) / BLOCK_SIDE;
    for (uint blockY = get_group_id(1); blockY < blocksDown; blockY += get_num_groups(1)) {
        for (uint blockX = get_group_id(0); blockX < blocksAcross; blockX += get_num_groups(0)) {
            const int x = (int)(blockX * BLOCK_SIDE) + localX - 1;
            const int y = (int)(blockY * BLOCK_SIDE) + localY - 1;
            const int sourceX = clamp(x, 0, (int)width - 1);
            const int sourceY = clamp(y, 0, (int)height - 1);
            tile[localY * GROUP_SIDE + localX] = grey[sourceY * width + sourceX];
            barrier(CLK_LOCAL_MEM_FENCE);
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
            barrier(CLK_LOCAL_MEM_FENCE);
        }
    }
}
