#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace vireo::testing {

// A session bus of this test's own with nothing to start: only what the tests put on it answers.
// Started by the first test that needs it and kept for the process: GLib keeps its session bus
// connection for good once made.
class PrivateBus {
public:
    static void use() { static PrivateBus bus; }

private:
    PrivateBus() { start(); }
    ~PrivateBus() { stop(); }

    void start() {
        char pattern[] = "/tmp/vireo-portal-test.XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_dir = pattern;
        std::ofstream(m_dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
               "<busconfig><type>session</type><listen>unix:dir="
            << m_dir.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>";
        std::string config = "--config-file=" + (m_dir / "bus.conf").string();
        const char* argv[] = {"dbus-daemon", config.c_str(), "--print-address=1", "--nofork", nullptr};
        gint out = -1;
        GError* error = nullptr;
        if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                      nullptr, nullptr, &m_pid, nullptr, &out, nullptr, &error)) {
            ADD_FAILURE() << "dbus-daemon: " << error->message;
            return;
        }
        std::string address;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n')
            address += c;
        close(out);
        if (address.empty())
            ADD_FAILURE() << "dbus-daemon gave no address";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // No X display either: the portal tests reach the desktop through this bus alone (the
        // screenshot's crop to the main display is tested on its own).
        unsetenv("DISPLAY");
    }
    void stop() {
        // The daemon removes its socket on the way out: wait for it, so that the two removals
        // never race, and never throw from a static destructor.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::filesystem::path m_dir;
    GPid m_pid = 0;
};

}  // namespace vireo::testing
