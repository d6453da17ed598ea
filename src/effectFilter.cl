// Ink outlines: the colour image (already in the buffer) is darkened where the edge image is
// stronger than the threshold `parameter` (clamped to 0..255, its whole part), in proportion to
// how far the edge exceeds it: an edge of 255 is black, an edge at the threshold keeps its
// colour. Pixels at or below the threshold are left alone.
//
// The launch range may differ from the image size, so the kernel strides over the image by its
// launch size and touches nothing outside it.
__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,
                           uint height, float parameter)
{
    const uint threshold = (uint)fmax(0.0f, fmin(parameter, 255.0f));
    const uint span = 255u - threshold;
    for (uint y = get_global_id(1); y < height; y += get_global_size(1)) {
        for (uint x = get_global_id(0); x < width; x += get_global_size(0)) {
            const uint pixel = y * width + x;
            const uint strength = edge[pixel];
            if (strength > threshold) {
                // colour x (255 - strength) / span, rounded to nearest, ties upwards
                const uint keep = 255u - strength;
                for (uint channel = 0; channel < 3; ++channel) {
                    const uint colour = image[3 * pixel + channel];
                    image[3 * pixel + channel] = (uchar)((2u * colour * keep + span) / (2u * span));
                }
            }
        }
    }
}
