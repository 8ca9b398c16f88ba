/*
 * Turns JPEG bytes into an RGBA image through libjpeg. decode_jpeg owns the image and the error
 * record and lends both to decode, which makes the library calls in the order they need and
 * reports an outcome. A fatal library error jumps back into decode, and decode_jpeg then returns
 * the message left in the shared record.
 */
#include "ai/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "ai/jpeg_errors.h"

namespace vireo {
namespace {

enum class Outcome { decoded, failed, too_large };

// Runs the whole decoding in C terms. `image` is sized once the header is read, before any jump
// can follow, so no jump crosses a constructor or destructor of its.
Outcome decode(std::span<const std::uint8_t> bytes, Image& image, JpegErrors& errors) {
    // Zeroed because a jump may come before jpeg_create_decompress has set up the memory manager;
    // jpeg_destroy_decompress does nothing when that pointer is null.
    jpeg_decompress_struct info{};
    info.err = jpeg_errors_that_jump(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Outcome::failed;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Both limits are inclusive: 16384 by 4096 is exactly 64 * 1024 * 1024 pixels and passes,
    // 16384 by 4097 is refused.
    if (info.image_width > k_max_decoded_side || info.image_height > k_max_decoded_side ||
        static_cast<long>(info.image_width) * info.image_height > k_max_decoded_pixels) {
        jpeg_destroy_decompress(&info);
        return Outcome::too_large;
    }
    // jpeg_read_header sets a default output colour space, so this must come after it, and before
    // jpeg_start_decompress, which settles the conversion.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.stride = static_cast<std::size_t>(image.width) * 4;
    image.layout = PixelLayout::rgba;
    image.pixels.resize(image.stride * static_cast<std::size_t>(image.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + static_cast<std::size_t>(info.output_scanline) * image.stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Outcome::decoded;
}

}  // namespace

std::expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes) {
    Image image;
    JpegErrors errors{};
    switch (decode(bytes, image, errors)) {
    case Outcome::decoded: return image;
    case Outcome::too_large: return std::unexpected(std::string("the picture is larger than any screen"));
    case Outcome::failed: break;
    }
    return std::unexpected(std::string(errors.message));
}

}  // namespace vireo
