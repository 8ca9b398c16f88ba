/*
 * Opens an address by spawning `xdg-open` and leaving a detached thread to wait for it, so success
 * means only that the process started; its exit status is discarded.
 */
#include "platform/linux/browser_opener_xdg.h"

#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vireo {

std::expected<void, std::string> XdgBrowserOpener::open(std::string_view url) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::string program = "xdg-open";
    std::string address(url);
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    // Returns the error number directly, which is why `error` is passed to `strerror` below.
    int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(std::string(std::strerror(error)));
    // Captures `pid` by value because the thread outlives this call. A wait interrupted by a
    // signal is retried.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace vireo
