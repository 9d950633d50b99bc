#pragma once
// Starting other programs. A child runs in its own process group, inherits
// no descriptors but three standard streams on /dev/null, and gets its
// arguments as a vector (never through a shell). A failed exec is a failed
// start. Children that nobody waits for are reaped when they end.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Maps a program name in the form settings and the message map store it
// (Windows names, "VIQA\vresm.exe") to the file here: "\" becomes "/",
// "X.exe" is the executable "X", "X.dll" the shared library "X.so"
// (extensions in any letter case). Other names are unchanged.
// The first nativePrefix characters are a native path already (the program
// folder, say) and stay as they are, "\" included.
std::string MapProgramName(const std::string& name, size_t nativePrefix = 0);

// Starts program (searched on PATH when it holds no "/") with argv[0] =
// program and the given arguments after it. Returns the child's id, or -1
// with the reason in *error.
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                   std::string* error = nullptr);

// What a child gets beyond the above: environment entries ("NAME=value",
// replacing an inherited one of the same name) and descriptors handed on,
// the first as descriptor 3 in the child, the next as 4, and so on.
struct TStartExtras {
    std::vector<std::string> environment;
    std::vector<int> descriptors;
};
pid_t StartProcess(const std::string& program, const std::vector<std::string>& args, const TStartExtras& extras,
                   std::string* error = nullptr);

// Waits, without a time limit, until the child ends. Returns its exit code,
// or -1 when it has none (it was killed by a signal, or is not our child).
int WaitProcess(pid_t pid);

// Waits at most timeoutMs milliseconds for the child to end. True with its
// exit code (-1 when it has none) when it ended; false when it still ran,
// and then the child and its process group have been ended and reaped.
bool WaitProcessFor(pid_t pid, int timeoutMs, int& exitCode);

// Looks without waiting: true when the child has ended (it is reaped then,
// and *exitCode holds its exit code, -1 when it has none) or is not our
// child; false while it runs.
bool ProcessEnded(pid_t pid, int* exitCode = nullptr);

// Looks without waiting and without reaping: true while the child runs (or
// is stopped); false once it has ended, whose exit status then stays for
// WaitProcess or WaitProcessFor, or when it is not our child.
bool ProcessRuns(pid_t pid);

// Lets the child run on; it is reaped in the background when it ends.
void DetachProcess(pid_t pid);

} // namespace platform
