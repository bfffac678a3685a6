// The packaged image decoder built into the fuzz programs with coverage, so the fuzzer sees
// inside it: the program's own definitions take the place of the shared library's.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
