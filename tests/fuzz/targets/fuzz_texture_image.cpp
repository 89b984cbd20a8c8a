// Replacement images from downloaded packs: the header probe and the decode
// with a small budget, so hostile sizes are refused before pixels are read.
#include <cstdint>
#include <string>

#include "runtime/textures/texture_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextureImageProbe probe;
    std::string error;
    texture_image_probe(data, size, 67108864, probe, error);
    DecodedTextureImage image;
    texture_image_decode(data, size, 4 * 1024 * 1024, image, error);
    return 0;
}
