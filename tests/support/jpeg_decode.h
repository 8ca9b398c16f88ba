/*
 * Decodes a JPEG held in memory with libjpeg, so tests can check both its pixels and its encoding
 * parameters. `decode_jpeg` owns the result and the error state and passes them to `decode_into`,
 * which reads the header facts first and the pixels after. A fatal libjpeg error jumps back into
 * `decode_into`, and the caller then gets no value instead of a half-filled result.
 */
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include <jpeglib.h>

namespace vireo::testing {

// What a test wants to know about a JPEG file: its pixels (RGB) and how it was encoded.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    int components = 0;
    bool baseline = false;
    bool subsampled = false;
    std::vector<std::uint16_t> luma_table;  // natural order
    std::vector<std::uint16_t> chroma_table;
    std::vector<std::uint8_t> rgb;
};

namespace detail {
struct DecodeErrors {
    // Must stay the first member: `on_decode_error` casts libjpeg's pointer to it back to the
    // whole struct.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};
inline void on_decode_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<DecodeErrors*>(info->err)->jump, 1);
}
inline bool decode_into(const std::vector<std::uint8_t>& bytes, DecodedJpeg& out, DecodeErrors& errors) {
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.base);
    // The default handler would exit the whole test process.
    errors.base.error_exit = &on_decode_error;
    // The jump skips destructors, so the vectors being filled belong to the caller and not to this
    // function.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    out.width = static_cast<int>(info.image_width);
    out.height = static_cast<int>(info.image_height);
    out.components = info.num_components;
    out.baseline = !info.progressive_mode && info.data_precision == 8 && !info.arith_code;
    // With 4:2:0 the first component has factors 2x2, which sets the flag; with 1x1 throughout it
    // stays false.
    for (int c = 0; c < info.num_components; ++c)
        out.subsampled |= info.comp_info[c].h_samp_factor != 1 || info.comp_info[c].v_samp_factor != 1;
    for (int t = 0; t < 2; ++t) {
        auto& table = t == 0 ? out.luma_table : out.chroma_table;
        if (!info.quant_tbl_ptrs[t])
            continue;
        // libjpeg keeps the tables in natural (row by row) order.
        table.assign(info.quant_tbl_ptrs[t]->quantval, info.quant_tbl_ptrs[t]->quantval + 64);
    }
    // Has to come after the header is read, which sets a default, and before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        // `jpeg_read_scanlines` advances `output_scanline`; at width 4, row 2 starts at byte 2 * 4
        // * 3 = 24.
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
}  // namespace detail

inline std::optional<DecodedJpeg> decode_jpeg(const std::vector<std::uint8_t>& bytes) {
    DecodedJpeg out;
    detail::DecodeErrors errors{};
    if (!detail::decode_into(bytes, out, errors))
        return std::nullopt;
    return out;
}

}  // namespace vireo::testing
