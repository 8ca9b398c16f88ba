/*
 * Compresses four-byte pixels to JPEG in memory through libjpeg, and supplies the error handler
 * that turns the library's fatal errors into jumps. encode_jpeg checks a whole image and feeds its
 * rows to encode_jpeg_rows, which owns the output buffer and the error record while encode drives
 * the library. After a failure the caller gets the message that the handler wrote into that record
 * before jumping.
 */
#include "ai/jpeg_encode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "ai/jpeg_errors.h"

namespace vireo {

jpeg_error_mgr* jpeg_errors_that_jump(JpegErrors& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.base);
    manager->error_exit = [](j_common_ptr info) {
        // The cast holds because `base` is the first member of JpegErrors, so `err` is also the
        // address of the whole record; another field placed before it would break this.
        auto* owner = reinterpret_cast<JpegErrors*>(info->err);
        (*info->err->format_message)(info, owner->message);
        std::longjmp(owner->jump, 1);
    };
    // Warnings (for example about a slightly damaged input) still give a result worth having.
    manager->output_message = [](j_common_ptr) {};
    return manager;
}

namespace {

// Runs the whole encoding in C terms; returns false with `message` filled on failure. The row
// source runs between library calls, never inside one, so no jump crosses its frames.
bool encode(int width, int height, PixelLayout layout, int quality, const JpegRowSource& rows, unsigned char** output,
            unsigned long* size, JpegErrors& errors) {
    jpeg_compress_struct info{};
    info.err = jpeg_errors_that_jump(errors);
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, output, size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    // jpeg_set_defaults derives the stored colour space from this one, so it has to be set first.
    info.in_color_space = layout == PixelLayout::bgrx ? JCS_EXT_BGRX : JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // The defaults sample luma 2x2 against chroma 1x1, which halves the colour resolution both
    // ways. Equal factors keep it whole, and must be set after the defaults and before the start.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which is what makes each row asked for once
        // and in order. The cast is there for the library's non-const parameter type; the
        // compressor just reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(rows(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rows(int width, int height, PixelLayout layout,
                                                                       int quality, const JpegRowSource& rows) {
    if (width <= 0 || height <= 0)
        return std::unexpected("image of " + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels cannot be encoded");
    // Null and zero tell jpeg_mem_dest to allocate the buffer itself, with malloc.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    JpegErrors errors{};
    bool encoded = encode(width, height, layout, quality, rows, &output, &size, errors);
    std::vector<std::uint8_t> bytes;
    if (encoded)
        bytes.assign(output, output + size);
    std::free(output);
    if (!encoded)
        return std::unexpected(std::string(errors.message));
    return bytes;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const Image& image, int quality) {
    // The last row needs its pixels but no padding: width 10, height 3 and stride 64 require 64 *
    // 2 + 40 = 168 bytes. The sign checks come first so that the casts below cannot wrap.
    if (image.width <= 0 || image.height <= 0 || image.stride < static_cast<std::size_t>(image.width) * 4 ||
        image.bytes().size() <
            image.stride * static_cast<std::size_t>(image.height - 1) + static_cast<std::size_t>(image.width) * 4)
        return std::unexpected("image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                               " pixels cannot be encoded");
    return encode_jpeg_rows(image.width, image.height, image.layout, quality,
                            [&image](int row) { return image.row(row); });
}

}  // namespace vireo
