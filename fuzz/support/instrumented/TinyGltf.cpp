// The packaged glTF parser built into the fuzz programs with coverage (see StbImage.cpp).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
