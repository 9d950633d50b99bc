#pragma once
// Recognising a process we started, later and from another copy of the
// program: a process id alone may name another process by then (ids are
// reused), or a process of the same program that somebody else started.
// The mark records the id with the process's start time, and the process
// is taken for ours only when the id still names a process of that start
// time that runs the expected program as our user.
#include <sys/types.h>

#include <string>

namespace platform {

// The start time of a process: field 22 of /proc/<pid>/stat, in clock
// ticks since boot. False when there is no such process.
bool ProcessStartTime(pid_t pid, unsigned long long& ticks);

// The mark of a running process: "<pid> <start time>" and a line break;
// empty when the process is gone.
std::string ProcessMark(pid_t pid);

enum class TMarkedProcess {
    Gone,    // the mark names no running process (or is no mark)
    Foreign, // a process runs under the id, but not the one marked, not
             // of the program, or not of our user: it was left alone
    Ended,   // the marked process was signalled and has ended
    Running, // it was signalled and had not ended within the wait
};

// True while the mark names a running process: the id still names a
// process of the start time noted, which has not ended. It looks only; the
// process may be anyone's.
bool MarkedProcessRuns(const std::string& mark);

// Ends the process the mark names when it is still that process, runs the
// program (the same file) and belongs to our effective user. Only that one
// process is signalled, never its process group; it is waited for at most
// waitMs milliseconds.
TMarkedProcess EndMarkedProcess(const std::string& mark, const std::string& program, int waitMs);

} // namespace platform
