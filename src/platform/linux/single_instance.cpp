/*
 * Lets one process per directory be the running instance and passes later starts on to it. A
 * non-blocking file lock decides: the winner replaces the socket file, listens on it and starts a
 * thread that runs the callback for each valid request. A process that finds the lock taken
 * connects to that socket, sends a request line and waits for the answer line. The lock must be
 * held before the socket file is touched and until that file is removed again.
 */
#include "platform/linux/single_instance.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vireo {
namespace {

constexpr char k_request[] = "activate\n";
constexpr char k_answer[] = "ok\n";

// Must be called right after the failing call, before another one can change errno.
std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Owns one descriptor and closes it at the end of the scope, so early returns need no cleanup of
// their own. For the lock file, closing also gives up the lock.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The directory must be ours alone: a directory (not a link), owned by this user, closed to others.
std::expected<void, std::string> prepare_private_dir(const std::filesystem::path& dir) {
    // The directory may remain from an earlier start, so EEXIST is no error and the checks below
    // decide. Only the last level is created; its parent must exist.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno_text(dir.c_str()));
    struct stat info {};
    // Unlike stat, lstat describes a link itself, so a link to a directory fails the S_ISDIR test.
    if (lstat(dir.c_str(), &info) != 0)
        return std::unexpected(errno_text(dir.c_str()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return std::unexpected(dir.string() + ": not a directory owned by this user");
    // The mask covers the group and other bits: mode 0755 has 055 of them set and is narrowed to
    // 0700.
    if ((info.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(errno_text(dir.c_str()));
    return {};
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused too, since the copy below includes the terminating
    // NUL.
    if (path.native().size() >= sizeof(address.sun_path))
        return std::unexpected(path.string() + ": path too long for a socket");
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    // Splits into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. A value of
    // zero would mean no timeout at all.
    timeval value{.tv_sec = static_cast<time_t>(timeout.count() / 1000),
                  .tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

// Reads until a newline, end of stream, or the socket's timeout.
std::string read_line(int fd) {
    std::string line;
    char c = 0;
    // Reading stops at 256 bytes, so a peer that sends no newline cannot grow the line without
    // end. A timeout or early end returns what has arrived, which then fails the caller's
    // comparison.
    while (line.size() < 256 && read(fd, &c, 1) == 1) {
        line.push_back(c);
        if (c == '\n')
            break;
    }
    return line;
}

// Tells the running instance to show itself. The lock holder may still be starting and not yet
// listening, so connecting is retried until the deadline.
HandOver hand_over(const sockaddr_un& address, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each try takes a new socket, because the state of one whose connect failed is
        // unspecified.
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0)
            return {HandOver::Kind::failed, errno_text("socket")};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Must come before set_timeouts, where zero would switch the timeout off and let the calls
        // block forever.
        if (left <= std::chrono::milliseconds(0))
            break;
        set_timeouts(fd.get(), left);
        if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (write(fd.get(), k_request, sizeof k_request - 1) != static_cast<ssize_t>(sizeof k_request - 1))
                break;
            if (read_line(fd.get()) == k_answer)
                return {HandOver::Kind::handed_over, {}};
            // Once connected there is no further try: a wrong or missing answer counts as no
            // answer.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return {HandOver::Kind::no_answer,
            "the running instance did not answer within " + std::to_string(timeout.count()) + " ms"};
}

}  // namespace

std::expected<std::unique_ptr<SingleInstanceGuard>, HandOver> SingleInstanceGuard::acquire(
    const std::filesystem::path& dir, std::function<void()> on_activate, std::chrono::milliseconds answer_timeout) {
    auto fail = [](std::string detail) { return std::unexpected(HandOver{HandOver::Kind::failed, std::move(detail)}); };
    if (auto prepared = prepare_private_dir(dir); !prepared)
        return fail(prepared.error());
    auto lock_path = dir / "instance.lock";
    auto socket_path = dir / "instance.sock";
    auto address = socket_address(socket_path);
    if (!address)
        return fail(address.error());

    // With O_CLOEXEC, programs started later do not inherit the descriptor; a copy there would
    // keep the lock alive after this process ends.
    Fd lock_fd(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock_fd.get() < 0)
        return fail(errno_text(lock_path.c_str()));
    if (flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return fail(errno_text(lock_path.c_str()));
        return std::unexpected(hand_over(*address, answer_timeout));
    }

    // Holding the lock makes any socket file left behind ours to replace.
    unlink(socket_path.c_str());
    Fd listen_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listen_fd.get() < 0)
        return fail(errno_text("socket"));
    // bind refuses a path that exists, which is why the old file is removed first. A later start
    // that connects before listen is refused and tries again.
    if (bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        listen(listen_fd.get(), 8) != 0)
        return fail(errno_text(socket_path.c_str()));
    return std::unique_ptr<SingleInstanceGuard>(
        new SingleInstanceGuard(lock_fd.release(), listen_fd.release(), socket_path, std::move(on_activate)));
}

SingleInstanceGuard::SingleInstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                                         std::function<void()> on_activate)
    : m_lock_fd(lock_fd),
      m_listen_fd(listen_fd),
      m_socket_path(std::move(socket_path)),
      m_on_activate(std::move(on_activate)) {
    // Started last, since listen_loop uses the other members at once.
    m_listener = std::thread([this] { listen_loop(); });
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // Wakes the blocked accept(); the listener then sees the error and leaves.
    shutdown(m_listen_fd, SHUT_RDWR);
    // Waits for a running callback, so on_activate must not destroy the guard: a thread cannot
    // join itself. Closing the descriptors before the join could leave the listener using a reused
    // number.
    if (m_listener.joinable())
        m_listener.join();
    // Done while the lock is still held, so the file cannot be the socket of a successor.
    unlink(m_socket_path.c_str());
    close(m_listen_fd);
    close(m_lock_fd);
}

void SingleInstanceGuard::listen_loop() {
    for (;;) {
        Fd client(accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.get() < 0) {
            // These errors concern a single accept; others, including the one after shutdown, end
            // the thread.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Clients are served one at a time, so a silent one must not hold up the rest.
        set_timeouts(client.get(), std::chrono::seconds(2));
        if (read_line(client.get()) != k_request)
            continue;
        // Answer first: the later start may end now, whatever showing the windows costs.
        (void)!write(client.get(), k_answer, sizeof k_answer - 1);
        // Releasing first leaves -1 in the Fd, so its destructor does not close the number again.
        close(client.release());
        if (m_on_activate)
            m_on_activate();
    }
}

}  // namespace vireo
