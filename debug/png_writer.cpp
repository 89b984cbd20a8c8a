#include "debug/png_writer.h"

#include <cstdio>

#include "platform/plat_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

struct PngSink {
    std::FILE* f;
    bool ok;
};

void png_sink_write(void* context, void* data, int size) {
    auto* sink = static_cast<PngSink*>(context);
    if (sink->ok && std::fwrite(data, 1, static_cast<size_t>(size), sink->f) != static_cast<size_t>(size))
        sink->ok = false;
}

}  // namespace

// The picture goes only to a regular file: a FIFO or device under the name
// is refused rather than waited on.
bool png_write_rgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) return false;
    PngSink sink{plat_fopen_regular_mode(path, "wb"), true};
    if (!sink.f) return false;
    const bool encoded = stbi_write_png_to_func(png_sink_write, &sink, width, height, 3, rgb.data(), width * 3) != 0;
    const bool closed = std::fclose(sink.f) == 0;
    return encoded && sink.ok && closed;
}
