#include "platform/processmark.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

std::string ProcPath(pid_t pid, const char* leaf)
{
    return "/proc/" + std::to_string(pid) + (leaf ? std::string("/") + leaf : std::string());
}

// A decimal number of only digits, within range.
bool ParseNumber(const std::string& text, unsigned long long& value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

// The process a descriptor refers to, signalled; the plain id where the
// kernel gives no descriptors.
bool Signal(int pidfd, pid_t pid)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
#endif
    (void)pidfd;
    return ::kill(pid, SIGKILL) == 0;
}

// The id and the start time a mark holds; false for anything else: a mark
// without its start time cannot tell our process from one that took its
// number since.
bool ParseMark(const std::string& mark, pid_t& pid, unsigned long long& start)
{
    std::istringstream in(mark);
    std::string pidText, startText, extra;
    unsigned long long pidValue = 0;
    if (!(in >> pidText >> startText) || (in >> extra) || !ParseNumber(pidText, pidValue) ||
        !ParseNumber(startText, start) || pidValue <= 1 || pidValue > 0x3FFFFFFF)
        return false;
    pid = static_cast<pid_t>(pidValue);
    return true;
}

// A process that has ended but is not reaped yet keeps its entry; it runs
// no more once its executable is gone from it.
bool HasEnded(pid_t pid)
{
    struct stat st {};
    return ::stat(ProcPath(pid, "exe").c_str(), &st) != 0 && errno == ENOENT;
}

bool WaitEnd(int pidfd, pid_t pid, unsigned long long start, int waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        unsigned long long now = 0;
        if (!ProcessStartTime(pid, now) || now != start)
            return true;
        if (HasEnded(pid))
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        if (pidfd >= 0) {
            // Readable once the process has ended.
            pollfd p{pidfd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) > 0)
                return true;
        } else {
            ::usleep(20000);
        }
    }
}

} // namespace

bool ProcessStartTime(pid_t pid, unsigned long long& ticks)
{
    if (pid <= 0)
        return false;
    std::ifstream in(ProcPath(pid, "stat"));
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks and parentheses of
    // its own: the fields are counted from after the last ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; ++number)
        if (number == 22)
            return ParseNumber(field, ticks);
    return false;
}

std::string ProcessMark(pid_t pid)
{
    unsigned long long start = 0;
    if (!ProcessStartTime(pid, start))
        return std::string();
    return std::to_string(pid) + " " + std::to_string(start) + "\n";
}

bool MarkedProcessRuns(const std::string& mark)
{
    pid_t pid = 0;
    unsigned long long start = 0, now = 0;
    return ParseMark(mark, pid, start) && ProcessStartTime(pid, now) && now == start && !HasEnded(pid);
}

TMarkedProcess EndMarkedProcess(const std::string& mark, const std::string& program, int waitMs)
{
    pid_t pid = 0;
    unsigned long long start = 0;
    if (!ParseMark(mark, pid, start))
        return TMarkedProcess::Gone;

    // From here on the descriptor holds on to the process that has the
    // number now: should it end and the number go to another process, the
    // signal below reaches nobody rather than that one.
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
    struct TClose {
        int fd;
        ~TClose()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closeFd{pidfd};
    unsigned long long now = 0;
    if (!ProcessStartTime(pid, now))
        return TMarkedProcess::Gone;
    if (now != start)
        return TMarkedProcess::Foreign;
    struct stat proc {}, exe {}, file {};
    if (::stat(ProcPath(pid, nullptr).c_str(), &proc) != 0)
        return TMarkedProcess::Gone;
    if (proc.st_uid != ::geteuid())
        return TMarkedProcess::Foreign;
    // The file the process runs, even when its name was removed since: a
    // program file replaced since the start is another program.
    if (::stat(ProcPath(pid, "exe").c_str(), &exe) != 0 || ::stat(program.c_str(), &file) != 0 ||
        exe.st_dev != file.st_dev || exe.st_ino != file.st_ino)
        return TMarkedProcess::Foreign;
    if (!Signal(pidfd, pid))
        return TMarkedProcess::Gone;
    return WaitEnd(pidfd, pid, start, waitMs) ? TMarkedProcess::Ended : TMarkedProcess::Running;
}

} // namespace platform
