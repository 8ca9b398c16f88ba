#include "platform/linux/x11_global_shortcuts.h"

#include <gtk/gtk.h>

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../support/wait.h"

namespace vireo {
namespace {

using Heard = std::vector<std::pair<std::string, ShortcutState>>;

class X11GlobalShortcutsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

    void SetUp() override {
        auto installed = X11GlobalShortcuts::install(
            gdk_display_get_default(),
            [this](std::string_view text, ShortcutState state) { heard.emplace_back(std::string(text), state); });
        ASSERT_TRUE(installed) << installed.error();
        shortcuts = std::move(*installed);
    }

    // Types keys the way a user would, through the X server, and lets the main loop deliver them:
    // until `expected` more events were heard (a loaded machine may take a while), or for a short
    // quiet spell when none are expected.
    void type(const std::string& keys, std::size_t expected = 0) {
        std::size_t before = heard.size();
        std::string command = "xdotool key " + keys;
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto wait = std::chrono::milliseconds(expected ? 5000 : 300);
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < deadline && (expected == 0 || heard.size() < before + expected))
            g_main_context_iteration(nullptr, FALSE);
    }

    std::unique_ptr<X11GlobalShortcuts> shortcuts;
    Heard heard;
};

TEST_F(X11GlobalShortcutsTest, ReportsPressAndReleaseOfTheRegisteredText) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Alt+R"));
    type("ctrl+alt+r", 2);
    EXPECT_EQ(heard, (Heard{{"Ctrl+Alt+R", ShortcutState::pressed}, {"Ctrl+Alt+R", ShortcutState::released}}));
    heard.clear();
    type("ctrl+r alt+r r");
    EXPECT_TRUE(heard.empty());
}

TEST_F(X11GlobalShortcutsTest, FiresWithNumLockAndCapsLockOn) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Alt+J"));
    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        heard.clear();
        type(lock);
        type("ctrl+alt+j", 2);
        type(lock);
        EXPECT_EQ(heard.size(), 2U) << "with " << lock;
    }
}

TEST_F(X11GlobalShortcutsTest, CharactersOnTheShiftedLevelNeedShift) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Shift+!"));
    type("ctrl+1");
    EXPECT_TRUE(heard.empty());
    type("ctrl+shift+1", 2);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().first, "Ctrl+Shift+!");
}

TEST_F(X11GlobalShortcutsTest, TextsForTheSameKeysShareOneGrab) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Alt+R"));
    ASSERT_TRUE(shortcuts->add("ctrl+alt+r"));
    ASSERT_TRUE(shortcuts->remove("Ctrl+Alt+R"));
    type("ctrl+alt+r", 2);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().first, "ctrl+alt+r");
    ASSERT_TRUE(shortcuts->remove("ctrl+alt+r"));
    heard.clear();
    type("ctrl+alt+r");
    EXPECT_TRUE(heard.empty());
}

TEST_F(X11GlobalShortcutsTest, RefusesWhatItCannotGrab) {
    auto unknown = shortcuts->add("Ctrl+Hyper+R");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "无法识别的按键“Hyper”");
    auto missing = shortcuts->remove("Alt+F1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "快捷键“Alt+F1”尚未注册");
}

TEST_F(X11GlobalShortcutsTest, ACombinationHeldByAnotherClientIsTakenAndLeftWhole) {
    const char* holder_binary = std::getenv("HOLD_SHORTCUT_BINARY");
    ASSERT_NE(holder_binary, nullptr);
    // Another client takes Ctrl+Alt+K and says so on its output; it lets go when its input closes.
    gchar* argv[] = {const_cast<gchar*>(holder_binary), const_cast<gchar*>("k"), nullptr};
    GPid holder = 0;
    gint holder_input = -1;
    gint holder_output = -1;
    ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &holder,
                                         &holder_input, &holder_output, nullptr, nullptr));
    char said[16] = {};
    ASSERT_GT(read(holder_output, said, sizeof said - 1), 0);
    ASSERT_STREQ(said, "holding\n");

    auto taken = shortcuts->add("Ctrl+Alt+K");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Ctrl+Alt+K 已被其他程序占用");

    close(holder_input);
    int status = 0;
    waitpid(holder, &status, 0);
    close(holder_output);
    g_spawn_close_pid(holder);
    // Once the other client has gone, the same text can be grabbed: nothing of the failed try
    // was left behind in the registry.
    EXPECT_TRUE(testing::wait_until([&] { return shortcuts->add("Ctrl+Alt+K").has_value(); }));
}

}  // namespace
}  // namespace vireo
