#include "ai/scaled_jpeg.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "ai/image_scale.h"
#include "ai/jpeg_encode.h"

namespace vireo {

std::expected<std::vector<std::uint8_t>, std::string> scale_and_encode_jpeg(const Image& source, int width, int height,
                                                                            int quality) {
    if (width == source.width && height == source.height)
        return encode_jpeg(source, quality);
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0)
        return encode_jpeg(Image{.width = width, .height = height}, quality);

    const ImageScaler scaler(source, width, height);
    const auto stride = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    const int bands = (height + k_scaled_band_rows - 1) / k_scaled_band_rows;
    // Set with release order once a band's rows are written; the encoder reads them after an
    // acquiring load.
    std::vector<std::atomic<bool>> finished(static_cast<std::size_t>(bands));
    // Bands are handed out in order, so the encoder's next band is always the first to be made.
    std::atomic<int> next_band{0};

    auto make_next_band = [&] {
        int band = next_band.fetch_add(1, std::memory_order_relaxed);
        if (band >= bands)
            return false;
        int first = band * k_scaled_band_rows;
        scaler.scale_rows(pixels.data() + static_cast<std::size_t>(first) * stride, stride, first,
                          std::min(height, first + k_scaled_band_rows));
        auto& flag = finished[static_cast<std::size_t>(band)];
        flag.store(true, std::memory_order_release);
        flag.notify_one();
        return true;
    };

    // Declared last, so it is joined before anything it uses goes away, also when encoding fails.
    std::jthread helper;
    bool worth_a_thread = static_cast<long>(width) * height >= 256L * 256 && std::thread::hardware_concurrency() > 1;
    if (worth_a_thread)
        helper = std::jthread([&] {
            while (make_next_band()) {
            }
        });

    // The encoder scales bands itself while the one it needs is not ready yet, and waits only
    // when every band is already being made.
    auto result = encode_jpeg_rows(width, height, source.layout, quality, [&](int row) {
        auto& flag = finished[static_cast<std::size_t>(row / k_scaled_band_rows)];
        while (!flag.load(std::memory_order_acquire)) {
            if (!make_next_band())
                flag.wait(false, std::memory_order_acquire);
        }
        return pixels.data() + static_cast<std::size_t>(row) * stride;
    });
    // After a failure nothing more needs scaling.
    next_band.store(bands, std::memory_order_relaxed);
    return result;
}

}  // namespace vireo
