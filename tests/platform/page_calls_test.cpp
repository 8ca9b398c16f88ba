#include "platform/linux/page_calls.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vireo {
namespace {

using namespace std::chrono_literals;

// Only a hang reaches it: a web process starts and loads a page in well under a second.
constexpr auto k_hang = 60s;

// The page shows what each call handed it in its title, which the view reports back.
constexpr char k_echo_function[] = "document.title = name + '|' + payload;";
constexpr char k_length_function[] = "document.title = name + '|' + payload.length;";

gboolean keep_ticking(gpointer) {
    return G_SOURCE_CONTINUE;
}

// A real view with a page loaded, in a window of the session's display.
class PageCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-session --display";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
        bool loaded = false;
        auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
            if (event == WEBKIT_LOAD_FINISHED)
                *static_cast<bool*>(loaded) = true;
        };
        gulong handler = g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load), &loaded);
        webkit_web_view_load_html(m_view, "<!doctype html><title>-</title>", "about:blank");
        ASSERT_TRUE(run_until([&] { return loaded; })) << "the page did not load";
        g_signal_handler_disconnect(m_view, handler);
    }
    void TearDown() override {
        if (m_window)
            gtk_widget_destroy(m_window);
    }

    // Runs the main loop until `done` holds; false if only a hang could have kept it from holding.
    static bool run_until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + k_hang;
        // Wakes the loop now and then, so the deadline is seen while nothing else happens.
        guint ticker = g_timeout_add(50, &keep_ticking, nullptr);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        g_source_remove(ticker);
        return done();
    }

    std::string title() const {
        const char* title = webkit_web_view_get_title(m_view);
        return title ? title : "";
    }

    // Calls the echo function and waits until the page has run it.
    bool echo(const std::string& name, const std::string& payload) {
        call_page_function(m_view, k_echo_function, name, payload);
        std::string expected = name + "|" + payload;
        return run_until([&] { return title() == expected; });
    }

    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
};

TEST_F(PageCalls, ThePageRunsTheFunctionWithBothTexts) {
    EXPECT_TRUE(echo("ai-answer-delta", R"({"delta":"第一行\n\"引号\" 与 \\ 反斜杠"})")) << title();
    EXPECT_TRUE(echo("system-audio-chunk", "")) << title();
}

// An audio capture sends ten events a second for as long as an interview lasts: whatever a call
// keeps must be given back, or an hour's session holds hundreds of MiB.
TEST_F(PageCalls, CallsGiveTheirArgumentsBack) {
    const std::string payload(64 * 1024, 'p');
    constexpr int k_calls = 400;
    // The first calls set up what the view keeps for good (its script world, buffers).
    for (int call = 0; call < 20; ++call)
        ASSERT_TRUE(echo("warm-up-" + std::to_string(call), "x"));
    std::size_t before = mallinfo2().uordblks;
    for (int call = 0; call < k_calls; ++call)
        call_page_function(m_view, k_length_function, std::to_string(call), payload);
    // The page has run every call once it has run the last.
    std::string last = std::to_string(k_calls - 1) + "|" + std::to_string(payload.size());
    ASSERT_TRUE(run_until([&] { return title() == last; }));
    std::size_t after = mallinfo2().uordblks;
    std::size_t handed = k_calls * payload.size();
    std::size_t grown = after > before ? after - before : 0;
    // Kept arguments would add all they hold (25 MiB); what is still in use is a small part of it.
    EXPECT_LT(grown, handed / 8) << "the heap grew " << grown << " bytes over " << k_calls << " calls";
}

}  // namespace
}  // namespace vireo
