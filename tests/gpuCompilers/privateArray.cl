// A kernel that cannot do without private memory: an array too large for registers, indexed by
// a value read at run time. The Intel GPU build check must see its per-thread memory.
__kernel void privateArray(__global const uint* input, __global uint* output, uint stride)
{
    uint values[1024];
    for (uint i = 0; i < 1024; ++i)
        values[i] = input[i * stride];
    output[get_global_id(0)] = values[input[get_global_id(0)] & 1023];
}
