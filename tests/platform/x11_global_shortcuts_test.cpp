#include "platform/linux/x11_global_shortcuts.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vireo {
namespace {

using Heard = std::vector<std::pair<std::string, ShortcutState>>;

class X11GlobalShortcutsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }

    void SetUp() override {
        auto installed = X11GlobalShortcuts::install(
            gdk_display_get_default(), [this](std::string_view text, ShortcutState state) {
                heard.emplace_back(std::string(text), state);
            });
        ASSERT_TRUE(installed) << installed.error();
        shortcuts = std::move(*installed);
    }

    // Types keys the way a user would, through the X server, and lets the main loop deliver them.
    void type(const std::string& keys) {
        std::string command = "xdotool key " + keys;
        ASSERT_EQ(std::system(command.c_str()), 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
    }

    std::unique_ptr<X11GlobalShortcuts> shortcuts;
    Heard heard;
};

TEST_F(X11GlobalShortcutsTest, ReportsPressAndReleaseOfTheRegisteredText) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Alt+R"));
    type("ctrl+alt+r");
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
        type("ctrl+alt+j");
        type(lock);
        EXPECT_EQ(heard.size(), 2U) << "with " << lock;
    }
}

TEST_F(X11GlobalShortcutsTest, CharactersOnTheShiftedLevelNeedShift) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Shift+!"));
    type("ctrl+1");
    EXPECT_TRUE(heard.empty());
    type("ctrl+shift+1");
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().first, "Ctrl+Shift+!");
}

TEST_F(X11GlobalShortcutsTest, TextsForTheSameKeysShareOneGrab) {
    ASSERT_TRUE(shortcuts->add("Ctrl+Alt+R"));
    ASSERT_TRUE(shortcuts->add("ctrl+alt+r"));
    ASSERT_TRUE(shortcuts->remove("Ctrl+Alt+R"));
    type("ctrl+alt+r");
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
    std::string command = std::string(holder_binary) + " k";
    FILE* holder = popen(command.c_str(), "w");
    ASSERT_NE(holder, nullptr);
    // The holder grabs within a moment; try until it has.
    std::expected<void, std::string> taken;
    for (int attempt = 0; attempt < 50; ++attempt) {
        taken = shortcuts->add("Ctrl+Alt+K");
        if (!taken)
            break;
        ASSERT_TRUE(shortcuts->remove("Ctrl+Alt+K"));
        g_usleep(100 * 1000);
    }
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Ctrl+Alt+K 已被其他程序占用");
    pclose(holder);
    // Once the other client lets go, the same text can be grabbed: nothing of the failed try
    // was left behind in the registry.
    bool grabbed = false;
    for (int attempt = 0; attempt < 50 && !grabbed; ++attempt) {
        grabbed = shortcuts->add("Ctrl+Alt+K").has_value();
        if (!grabbed)
            g_usleep(100 * 1000);
    }
    EXPECT_TRUE(grabbed);
}

}  // namespace
}  // namespace vireo
