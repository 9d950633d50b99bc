#include "platform/process.h"

#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {

namespace {

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::char_traits<char>::length(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != suffix[i]) return false;
    }
    return true;
}

} // namespace

std::string MapProgramName(const std::string& name, size_t nativePrefix) {
    std::string s = name;
    if (nativePrefix > s.size()) nativePrefix = s.size();
    for (size_t i = nativePrefix; i < s.size(); ++i)
        if (s[i] == '\\') s[i] = '/';
    size_t slash = s.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    // "/x/.exe" names no program; leave such a name alone.
    if (EndsWithNoCase(s, ".exe") && s.size() - base > 4) s.resize(s.size() - 4);
    else if (EndsWithNoCase(s, ".dll") && s.size() - base > 4) s = s.substr(0, s.size() - 4) + ".so";
    return s;
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, std::string* error) {
    return StartProcess(program, args, TStartExtras{}, error);
}

pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const TStartExtras& extras,
                   std::string* error) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // Each descriptor handed on is first copied above the range it goes to,
    // so moving one into place never closes another still to be moved, and
    // the copy that lands is never one left close-on-exec.
    std::vector<int> copies;
    for (int fd : extras.descriptors) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3 + static_cast<int>(extras.descriptors.size()));
        if (copy < 0) {
            const int err = errno;
            for (int c : copies) ::close(c);
            posix_spawn_file_actions_destroy(&fa);
            posix_spawnattr_destroy(&attr);
            if (error) *error = program + ": " + std::error_code(err, std::generic_category()).message();
            return -1;
        }
        copies.push_back(copy);
    }
    for (size_t i = 0; i < copies.size(); ++i)
        posix_spawn_file_actions_adddup2(&fa, copies[i], 3 + static_cast<int>(i));
    posix_spawn_file_actions_addclosefrom_np(&fa, 3 + static_cast<int>(copies.size()));

    std::vector<std::string> added = extras.environment;
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& a : added)
            if (a.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
        if (!replaced) envp.push_back(*e);
    }
    for (auto& a : added) envp.push_back(a.data());
    envp.push_back(nullptr);

    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data())
                 : posix_spawn(&pid, program.c_str(), &fa, &attr, argv.data(), envp.data());
    for (int c : copies) ::close(c);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (error) *error = program + ": " + std::error_code(rc, std::generic_category()).message();
        return -1;
    }
    return pid;
}

int WaitProcess(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitProcessFor(pid_t pid, int timeoutMs, int& exitCode) {
    exitCode = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A descriptor of the process wakes the wait the moment it ends; looking
    // now and then would leave up to a pause unused after every short run.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (pidfd >= 0) ::close(pidfd);
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (r < 0 && errno != EINTR) {
            if (pidfd >= 0) ::close(pidfd);
            return true; // not our child: nothing to wait for
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        if (pidfd >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        } else {
            std::this_thread::sleep_for(pause);
            if (pause < std::chrono::milliseconds(20)) pause *= 2;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    // The child started its own process group: end it with everything it started.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    WaitProcess(pid);
    return false;
}

bool ProcessEnded(pid_t pid, int* exitCode) {
    if (exitCode) *exitCode = -1;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (r == 0) return false;
        if (errno != EINTR) return true;
    }
}

bool ProcessRuns(pid_t pid) {
    for (;;) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == 0;
        if (errno != EINTR) return false;
    }
}

void DetachProcess(pid_t pid) {
    if (pid <= 0) return;
    // One small waiting thread per child: unlike a SIGCHLD handler it never
    // takes the exit status of a child that someone else waits for.
    std::thread([pid] { WaitProcess(pid); }).detach();
}

} // namespace platform
