// Screenshot path and answer-fragment latency, against references measured in the same run.
//
// Screenshot: capture of a 2880 × 1800 X display (holding a synthetic screen: text-like strokes,
// flat panels, a photo-like gradient with noise), our scale to 1600 × 1000 overlapped with the
// JPEG encoding (q82, 4:4:4), and Pillow's BILINEAR resize plus JPEG save (quality 82, subsampling
// 0) of the very same pixels via /usr/bin/python3. Fragments: time from the loopback server
// writing an event-stream line to the "ai-answer-delta" emit.
//
//   bench/run-screenshot-bench BUILD_DIR     (starts its own 2880 × 1800 Xvfb)
#include <httplib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "ai/image_scale.h"
#include "ai/jpeg_encode.h"
#include "ai/scaled_jpeg.h"
#include "ai/stream_answer.h"
#include "platform/linux/screen_capture_x11.h"
#include "shell/shell.h"

using namespace vireo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int k_width = 2880;
// Width and height also appear as plain numbers in the Python script and must be changed there
// too.
constexpr int k_height = 1800;
// Odd, so the median is a measured value: the eighth of 15. The Python script loops the same
// number of times.
constexpr int k_runs = 15;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the element at size / 2 after sorting, index 7 of 15; with an even count that is the upper
// of the middle two. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The index is p times the count, rounded down and held to the last element: for 500 values, p =
// 0.5 reads index 250 and p = 0.99 index 495. The list must not be empty, so main leaves before
// this call when there are no latencies.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Something that compresses like a real screen: panels, lines of "text", a noisy gradient.
std::vector<std::uint8_t> synthetic_screen() {
    // Four bytes per pixel, rows without padding: 2880 × 1800 × 4 = 20,736,000 bytes. The
    // painting, the check in main and the Python script depend on this layout.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_width) * k_height * 4);
    // The fixed seed gives the same noise in each run, which keeps JPEG sizes and times comparable
    // between runs.
    std::mt19937 random(42);
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * k_width + x) * 4;
            int r = 245, g = 245, b = 247;
            if (x > 1900) {  // photo-like area
                // Each channel is a slow ramp plus noise from 0 to 23. The mask wraps instead of
                // clamping: at the right edge 254 + 23 = 277 becomes 21, so bright areas get hard
                // specks that cost the encoder more.
                r = (x * 255 / k_width + static_cast<int>(random() % 24)) & 255;
                g = (y * 255 / k_height + static_cast<int>(random() % 24)) & 255;
                b = ((x + y) / 20 + static_cast<int>(random() % 24)) & 255;
            } else if (y % 36 < 22 && (x / 9 + y / 36) % 7 != 0 && ((x * 7 + y * 3) % 11) < 5) {  // "text"
                // Strokes fill 22 of every 36 rows, leave one in seven 9-pixel cells blank as a
                // word gap, and darken about 5 of 11 pixels along a slant. This test comes before
                // the one for the top panel, so text also lies on the panel.
                r = g = b = 30;
            } else if (y < 90) {
                r = 40, g = 90, b = 200;
            }
            // Stored as blue, green, red and an unused byte, the order the script names BGRX.
            p[0] = static_cast<std::uint8_t>(b), p[1] = static_cast<std::uint8_t>(g),
            p[2] = static_cast<std::uint8_t>(r);
            p[3] = 0;
        }
    }
    return pixels;
}

// xcb_connect returns an object even when connecting fails, and that one must be disconnected as
// well. Owning it from the start covers the early returns in paint_root.
struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Paints the picture onto the root window of the display, in strips that fit into one request. The
// connection stays open for the whole run: when its last client leaves, an X server resets and
// the root window loses the picture.
Connection paint_root(const std::vector<std::uint8_t>& pixels) {
    // A null name makes XCB read DISPLAY.
    Connection owner(xcb_connect(nullptr, nullptr));
    xcb_connection_t* connection = owner.get();
    if (xcb_connection_has_error(connection))
        return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The size must match exactly, as the strips below and the later comparison count in k_width
    // and k_height.
    if (screen->width_in_pixels != k_width || screen->height_in_pixels != k_height) {
        std::cerr << "display is " << screen->width_in_pixels << "x" << screen->height_in_pixels << ", not " << k_width
                  << "x" << k_height << "\n";
        return nullptr;
    }
    xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, screen->root, 0, nullptr);
    // Keep the picture when windows come and go: it becomes the root's background pixmap.
    xcb_pixmap_t pixmap = xcb_generate_id(connection);
    // A background pixmap must have the depth of its window, hence the root's own depth here and
    // in the image requests.
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, k_width, k_height);
    constexpr int k_strip = 100;
    // A strip of 100 rows is 100 × 2880 × 4 = 1,152,000 bytes, and 18 strips cover the height. A
    // request above the server's length limit would make XCB shut the connection down.
    for (int y = 0; y < k_height; y += k_strip) {
        int rows = std::min(k_strip, k_height - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, k_width, static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y), 0, screen->root_depth,
                      static_cast<std::uint32_t>(rows) * k_width * 4,
                      pixels.data() + static_cast<std::size_t>(y) * k_width * 4);
    }
    // Setting the background doesn't repaint what is already shown. The clear that follows does; a
    // width and height of 0 extend it to the window's far edges.
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    // The server handles a connection's requests in order, so a reply to this one means the
    // painting is done. Without the wait, the first capture, made elsewhere, could come too early.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return owner;
}

// Medians over the script's runs. They stay zero if the script doesn't start or prints something
// else than three numbers.
struct PillowFigures {
    double resize_ms = 0;
    double save_ms = 0;
    double cpu_ms = 0;  // resize and save together, processor time
};

PillowFigures run_pillow(const Image& image) {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name into it.
    char raw_path[] = "/tmp/vireo-bench-XXXXXX";
    int fd = mkstemp(raw_path);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(raw_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.bytes().data()), static_cast<std::streamsize>(image.bytes().size()));
    close(fd);
    std::string script = R"(
import io, sys, time, statistics
from PIL import Image
data = open(sys.argv[1], 'rb').read()
im = Image.frombuffer('RGB', (2880, 1800), data, 'raw', 'BGRX', 0, 1)
im.load()
resize, save, cpu = [], [], []
for _ in range()" + std::to_string(k_runs) +
                         R"():
    c = time.process_time()
    t = time.perf_counter(); small = im.resize((1600, 1000), Image.BILINEAR); resize.append(time.perf_counter() - t)
    buf = io.BytesIO()
    t = time.perf_counter(); small.save(buf, 'JPEG', quality=82, subsampling=0); save.append(time.perf_counter() - t)
    cpu.append(time.process_time() - c)
print(statistics.median(resize) * 1000, statistics.median(save) * 1000, statistics.median(cpu) * 1000)
)";
    std::string command = "/usr/bin/python3 -c \"$VIREO_BENCH_SCRIPT\" " + std::string(raw_path);
    // The script travels in the environment, since its own quotes and line breaks would otherwise
    // need escaping for the shell. It must be set before popen, whose child inherits it.
    setenv("VIREO_BENCH_SCRIPT", script.c_str(), 1);
    PillowFigures figures;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // The order is that of the script's print call. A partial result is thrown away, so
        // figures of different runs of the script never mix.
        if (std::fscanf(pipe, "%lf %lf %lf", &figures.resize_ms, &figures.save_ms, &figures.cpu_ms) != 3)
            figures = {};
        // Waits for the script to end, so the file is removed only after Python is finished with
        // it.
        pclose(pipe);
    }
    std::remove(raw_path);
    return figures;
}

// A shell that only notes when each fragment was emitted.
class TimingShell final : public Shell {
public:
    // Guards the list below, as events may be emitted from a thread other than the reader's.
    std::mutex mutex;
    std::vector<Clock::time_point> emitted;

    CaptureExclusion capture_exclusion() const override { return CaptureExclusion::unavailable; }

protected:
    // Together with the next method this runs posted work at once on the calling thread, so the
    // latencies contain no wait for an event loop.
    bool is_main_thread() const override { return true; }
    bool post_to_main(std::function<void()> job) override {
        job();
        return true;
    }
    // The methods from here on answer with success or an empty value, so code that uses the shell
    // goes on without a window.
    bool has_window_impl(std::string_view) override { return false; }
    std::vector<std::string> window_labels_impl() override { return {}; }
    std::expected<void, std::string> build_window_impl(const WindowSpec&) override { return {}; }
    std::expected<void, std::string> window_op_impl(std::string_view, WindowOp) override { return {}; }
    std::expected<bool, std::string> window_is_visible_impl(std::string_view) override { return false; }
    std::expected<void, std::string> resize_window_impl(std::string_view, double, double) override { return {}; }
    std::expected<void, std::string> move_window_impl(std::string_view, int, int) override { return {}; }
    std::expected<ScreenSize, std::string> window_outer_size_impl(std::string_view) override { return ScreenSize{}; }
    std::expected<ScreenRect, std::string> window_frame_impl(std::string_view) override { return ScreenRect{}; }
    std::expected<void, std::string> set_content_protection_impl(std::string_view, bool) override { return {}; }
    std::optional<ScreenRect> primary_display_impl() override { return std::nullopt; }
    DesktopTraits desktop_traits_impl() override { return {}; }
    std::expected<void, std::string> install_global_shortcuts_impl(ShortcutHandler) override { return {}; }
    std::expected<void, std::string> register_shortcut_impl(std::string_view) override { return {}; }
    std::expected<void, std::string> unregister_shortcut_impl(std::string_view) override { return {}; }
    std::expected<void, std::string> emit_impl(std::string_view, const std::string&) override {
        std::scoped_lock lock(mutex);
        // Events of whatever name are noted. The latencies pair up only if there is exactly one
        // event per server line, which fragment_latencies checks by count.
        emitted.push_back(Clock::now());
        return {};
    }
    void exit_impl(int) override {}
    [[noreturn]] void terminate_now(int code) override { std::_Exit(code); }
};

// Answers reads with a fixed key and drops writes, so the benchmark runs without a key ring or a
// password prompt.
class KeyStore final : public SecretStore {
public:
    std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view, std::string_view) override {
        return std::optional<std::string>("sk-bench-key");
    }
    std::expected<void, SecretStoreError> write(std::string_view, std::string_view, std::string_view) override {
        return {};
    }
    std::expected<void, SecretStoreError> remove(std::string_view, std::string_view) override { return {}; }
    std::expected<UnlockOutcome, SecretStoreError> unlock(std::string_view, std::string_view) override {
        return UnlockOutcome::unlocked;
    }
};

std::vector<double> fragment_latencies(int lines) {
    httplib::Server server;
    // Given its full size up front: the server thread fills in elements by index and the vector
    // never moves its storage.
    std::vector<Clock::time_point> written(static_cast<std::size_t>(lines));
    server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        // The server calls the inner function again and again, one line per call. Its counter
        // lives in the function object, so it starts at 0 for each request.
        response.set_chunked_content_provider(
            "text/event-stream", [&, index = 0](std::size_t, httplib::DataSink& sink) mutable {
                if (index == lines) {
                    sink.done();
                    return true;
                }
                // The pause lets each line travel alone. Sent back to back, lines could arrive
                // together and a fragment's time would include the handling of those before it.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                std::string line =
                    "data: {\"choices\":[{\"delta\":{\"content\":\"片段" + std::to_string(index) + "\"}}]}\n\n";
                // Noted after the text is built and just before the write, so building it isn't
                // counted.
                written[static_cast<std::size_t>(index++)] = Clock::now();
                return sink.write(line.data(), line.size());
            });
    });
    // Binding comes before the thread starts, so the port is known for the address below. The
    // system picks a free one, which avoids clashes with other servers.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    // Waits until the server accepts connections; stop() further down also needs a server that is
    // running.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    TimingShell shell;
    KeyStore key;
    ApiConfig config{.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/v1",
                     .model = "m",
                     .visionModel = "v",
                     .sttModel = "s",
                     .systemPrompt = ""};
    // The count check below relies on this call returning only after the last fragment has been
    // emitted.
    auto answer = chat_stream({.shell = shell, .secrets = key}, config, "q");
    server.stop();
    // Joined before the lists are read and before the server and the vector, which the handler
    // holds by reference, go out of scope.
    listener.join();
    std::vector<double> latencies;
    // An empty result stands for failure, and main then exits with 1.
    if (!answer || shell.emitted.size() != written.size()) {
        std::cerr << "stream failed: " << (answer ? "wrong fragment count" : answer.error()) << "\n";
        return latencies;
    }
    // Both times come from the steady clock of one process, so their difference needs no
    // correction.
    for (std::size_t i = 0; i < written.size(); ++i)
        latencies.push_back(ms(shell.emitted[i] - written[i]));
    return latencies;
}

}  // namespace

int main() {
    auto screen = synthetic_screen();
    // Held until main returns, although it is not used again after the check.
    Connection painter = paint_root(screen);
    if (!painter) {
        std::cerr << "needs a " << k_width << "x" << k_height << " X display in DISPLAY\n";
        return 1;
    }

    // One capture object for all runs, so what it sets up for the first can serve the later ones.
    X11ScreenCapture capture;
    std::vector<double> capture_ms, scale_encode_ms, scale_ms, encode_ms, total_ms, cpu_ms;
    std::size_t jpeg_bytes = 0;
    for (int run = 0; run < k_runs; ++run) {
        // The screenshot command's path: capture, then scaling overlapped with encoding.
        auto t0 = Clock::now();
        auto image = capture_primary_monitor(capture);
        auto t1 = Clock::now();
        if (!image) {
            std::cerr << image.error() << "\n";
            return 1;
        }
        // Processor time of the whole process, all threads together. Overlapped scaling and
        // encoding can thus use more of it than the wall time. It starts after the capture, as
        // Pillow's figure has no capture either.
        std::clock_t cpu_before = std::clock();
        // 2880 × 1800 and 1600 × 1000 have the same shape, a factor of 1.8 each way. The Python
        // script and the report name the target size as fixed numbers.
        auto [width, height] = scaled_size(image->width, image->height);
        auto jpeg = scale_and_encode_jpeg(*image, width, height, k_screenshot_quality);
        auto t2 = Clock::now();
        cpu_ms.push_back(1000.0 * static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC);
        jpeg_bytes = jpeg ? jpeg->size() : 0;
        capture_ms.push_back(ms(t1 - t0));
        scale_encode_ms.push_back(ms(t2 - t1));
        total_ms.push_back(ms(t2 - t0));

        // The two steps one after the other, to show where the time goes.
        auto t3 = Clock::now();
        Image scaled = scale_image(*image, width, height);
        auto t4 = Clock::now();
        auto alone = encode_jpeg(scaled, k_screenshot_quality);
        auto t5 = Clock::now();
        // The separate times explain the overlapped one only if both ways do the same work, so the
        // two files must match byte for byte. A failed encoding ends up here too, before either
        // result is read.
        if (!jpeg || !alone || *jpeg != *alone) {
            std::cerr << "the overlapped and the sequential JPEG differ\n";
            return 1;
        }
        scale_ms.push_back(ms(t4 - t3));
        encode_ms.push_back(ms(t5 - t4));
    }
    // Taken after the timed runs: an image still held makes the next capture set up new memory.
    auto captured = capture_primary_monitor(capture);
    if (!captured) {
        std::cerr << captured.error() << "\n";
        return 1;
    }
    // Every figure is worthless unless the display really showed the synthetic screen.
    for (int y = 0; y < k_height; ++y) {
        const std::uint8_t* got = captured->row(y);
        const std::uint8_t* painted = screen.data() + static_cast<std::size_t>(y) * k_width * 4;
        for (int x = 0; x < k_width * 4; x += 4) {
            // Three bytes are compared, since the fourth carries no colour and need not come back
            // as painted. x counts bytes, so x / 4 is the column.
            if (std::memcmp(got + x, painted + x, 3) != 0) {
                std::cerr << "the display does not show the painted screen at " << x / 4 << "," << y << "\n";
                return 1;
            }
        }
    }
    PillowFigures pillow = run_pillow(*captured);

    double ours = median(scale_encode_ms);
    // Pillow works one step after the other, so its wall time is the sum of both medians. Ours is
    // the single overlapped time.
    double theirs = pillow.resize_ms + pillow.save_ms;
    std::printf("screenshot %dx%d -> 1600x1000, median of %d runs (JPEG %zu bytes)\n", k_width, k_height, k_runs,
                jpeg_bytes);
    std::printf("  ours:   capture %.2f ms, scale+encode %.2f ms, capture+scale+encode %.2f ms\n", median(capture_ms),
                ours, median(total_ms));
    std::printf("          one after the other: scale %.2f ms, encode %.2f ms\n", median(scale_ms), median(encode_ms));
    std::printf("  Pillow: resize BILINEAR %.2f ms, save JPEG q82 4:4:4 %.2f ms\n", pillow.resize_ms, pillow.save_ms);
    // Below 1 means less time than Pillow: 10 ms against 20 ms prints 0.50. The scale-alone ratio
    // uses the sequential run, as the overlapped one has no separate scaling time.
    std::printf(
        "  ratio scale+encode ours/Pillow: %.2f wall (scale alone %.2f), %.2f processor time (%.2f / %.2f ms)\n",
        ours / theirs, median(scale_ms) / pillow.resize_ms, median(cpu_ms) / pillow.cpu_ms, median(cpu_ms),
        pillow.cpu_ms);

    // With the 2 ms pause before each line, 500 lines take at least one second.
    auto latencies = fragment_latencies(500);
    if (latencies.empty())
        return 1;
    std::printf("fragment latency (server writes a line -> event emitted), %zu fragments: p50 %.3f ms, p99 %.3f ms\n",
                latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.99));
    return 0;
}
