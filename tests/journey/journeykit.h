#pragma once
// What the user-journey test needs around the program: a virtual X server of
// its own, a private copy of the program folder with its own settings root,
// profile, home and simulated writer list, the program started on that
// display with its journey hook, and the conversation with the hook (see
// src/ui/journeyhook.h). Every wait is bounded; when the program dies or
// does not answer, the test says so with the tail of its error output.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/testutil.h"

extern char** environ;

namespace journey {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long one step may take on a loaded machine. Only an upper bound: each
// wait ends as soon as its condition holds.
constexpr auto kStepLimit = 90s;

inline std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep))
        out.push_back(part);
    return out;
}

inline std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

inline bool StartsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

inline std::string Tail(const fs::path& file, size_t bytes = 3000)
{
    std::error_code ec;
    if (!fs::exists(file, ec))
        return "";
    const std::string text = testutil::ReadText(file);
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// A child process in its own process group, ended with its group.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild() { Kill(); }

    // Starts argv with env; standard output and error go to `log`. `pipeFd`,
    // when not -1, becomes the child's descriptor 3.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
               int pipeFd = -1)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (pipeFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, pipeFd, 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }

    // True while the child runs; once it has ended, its exit status is kept.
    bool Running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Waits up to `limit` for the end; false when it still runs.
    bool WaitEnd(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Running()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // The exit code, or -1 after a signal or while running.
    int ExitCode() const { return pid_ < 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

    void Kill()
    {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        if (!WaitEnd(5s)) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A virtual X server on a display number it chooses itself.
class TXvfb {
public:
    // Starts the server; false (with the reason) when it gave no display.
    bool Start(const fs::path& log, std::string& why)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            why = "no pipe";
            return false;
        }
        const bool started = child_.Start({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                           "-nolisten", "tcp", "-noreset"},
                                          {"PATH=/usr/bin:/bin"}, log, fds[1]);
        close(fds[1]);
        if (!started) {
            close(fds[0]);
            why = "Xvfb could not be started (package xvfb)";
            return false;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buffer[32];
                const ssize_t n = read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                number.append(buffer, static_cast<size_t>(n));
                if (number.find('\n') != std::string::npos)
                    break;
            }
            if (!child_.Running())
                break;
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == '\r'))
            number.pop_back();
        if (number.empty()) {
            why = "Xvfb gave no display: " + Tail(log);
            return false;
        }
        display_ = ":" + number;
        return true;
    }

    const std::string& Display() const { return display_; }

private:
    TChild child_;
    std::string display_;
};

// One answer of the hook.
struct TReply {
    bool ok = false;
    std::vector<std::string> lines;
    std::string Text() const
    {
        std::string out;
        for (const std::string& l : lines)
            out += l + "\n";
        return out;
    }
};

// The program under the journey: its folder, its settings, its process and
// the conversation with its hook.
class TProgram {
public:
    TProgram(const fs::path& work, const fs::path& commands, std::string edition)
        : work_(work), commands_(commands), edition_(std::move(edition))
    {
    }

    const fs::path& AppDir() const { return app_; }
    const fs::path& Work() const { return work_; }
    const fs::path& Commands() const { return commands_; }
    const fs::path& Log() const { return log_; }

    // A private copy of the built program folder (the program under this
    // edition's name), without what earlier runs left in it.
    void LayOut()
    {
        const fs::path from = testutil::AppDir();
        app_ = work_ / "app";
        fs::create_directories(app_);
        for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path rel = fs::relative(it->path(), from);
            const std::string top = rel.begin()->string();
            const std::string name = it->path().filename().string();
            if (top == "TEMP" || StartsWith(name, "TMP.") || it->path().extension() == ".pro" ||
                name == "kL63WCompiler" || name == "Q7_Brisk") {
                if (it->is_directory())
                    it.disable_recursion_pending();
                continue;
            }
            if (it->is_directory())
                fs::create_directories(app_ / rel);
            else
                fs::copy_file(it->path(), app_ / rel, fs::copy_options::overwrite_existing);
        }
        fs::copy_file(from / "kL63WCompiler", app_ / edition_);
        fs::permissions(app_ / edition_, fs::perms::owner_all, fs::perm_options::add);
    }

    std::vector<std::string> Environment(const std::string& display, const std::vector<std::string>& extra) const
    {
        std::vector<std::string> env;
        // Only what the program needs from outside; nothing of the user's
        // desktop, home or settings.
        for (const char* keep : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + v);
        const std::string home = (work_ / "home").string();
        for (const char* dir : {"home", "home/.config", "home/.cache", "home/.local/share", "runtime"})
            fs::create_directories(work_ / dir);
        fs::permissions(work_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        env.insert(env.end(), {
                                  "DISPLAY=" + display,
                                  "QT_QPA_PLATFORM=xcb",
                                  "QT_QPA_PLATFORMTHEME=journey-none",
                                  "QT_ACCESSIBILITY=0",
                                  "NO_AT_BRIDGE=1",
                                  "HOME=" + home,
                                  "XDG_CONFIG_HOME=" + home + "/.config",
                                  "XDG_CACHE_HOME=" + home + "/.cache",
                                  "XDG_DATA_HOME=" + home + "/.local/share",
                                  "XDG_RUNTIME_DIR=" + (work_ / "runtime").string(),
                                  "KL63_REGISTRY_ROOT=" + (work_ / "registry").string(),
                                  "KL63_JOURNEY=" + commands_.string(),
                                  "LSAN_OPTIONS=suppressions=" + std::string(KL63_TEST_SOURCE_DIR) +
                                      "/tests/journey/lsan.supp",
                              });
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }

    bool Start(const std::string& display, const std::vector<std::string>& extra)
    {
        // A new run counts its commands from 1 again.
        for (const auto& f : fs::directory_iterator(commands_)) {
            const std::string name = f.path().filename().string();
            if (StartsWith(name, "cmd-") || StartsWith(name, "reply-"))
                fs::remove(f.path());
        }
        ++runs_;
        log_ = commands_ / (edition_ + "-" + std::to_string(runs_) + ".log");
        next_ = 1;
        sent_.clear();
        return child_.Start({(app_ / edition_).string()}, Environment(display, extra), log_);
    }

    bool Running() { return child_.Running(); }
    bool WaitEnd(std::chrono::milliseconds limit) { return child_.WaitEnd(limit); }
    int ExitCode() const { return child_.ExitCode(); }
    void Kill() { child_.Kill(); }

    // Hands a command to the hook without waiting; returns its number.
    int Send(const std::vector<std::string>& fields)
    {
        std::string line;
        for (const std::string& f : fields)
            line += (line.empty() ? "" : "\t") + f;
        const int number = next_++;
        const fs::path part = commands_ / ("cmd.part");
        testutil::WriteText(part, line + "\n");
        fs::rename(part, commands_ / ("cmd-" + std::to_string(number) + ".txt"));
        sent_[number] = line;
        return number;
    }

    // The hook's answer to command `number`, waiting up to the step limit.
    TReply Await(int number, std::chrono::milliseconds limit = kStepLimit)
    {
        const fs::path file = commands_ / ("reply-" + std::to_string(number) + ".txt");
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(file)) {
            if (!Running())
                return Failed("the program ended while running \"" + sent_[number] + "\"");
            if (std::chrono::steady_clock::now() > end)
                return Failed("no answer to \"" + sent_[number] + "\"");
            std::this_thread::sleep_for(20ms);
        }
        TReply reply;
        const std::vector<std::string> lines = Split(testutil::ReadText(file), '\n');
        // Answered: neither file is read again, and the folder keeps only
        // what people look at.
        std::error_code ec;
        fs::remove(file, ec);
        fs::remove(commands_ / ("cmd-" + std::to_string(number) + ".txt"), ec);
        reply.ok = !lines.empty() && lines.front() == "ok";
        reply.lines.assign(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
        return reply;
    }

    TReply Ask(const std::vector<std::string>& fields, std::chrono::milliseconds limit = kStepLimit)
    {
        return Await(Send(fields), limit);
    }

    // Like Await, for a command whose handler may stop at a message box: the
    // box's text ends the wait at once instead of the step limit.
    TReply AwaitUnlessBox(int number)
    {
        const fs::path file = commands_ / ("reply-" + std::to_string(number) + ".txt");
        const auto end = std::chrono::steady_clock::now() + kStepLimit;
        while (!fs::exists(file) && std::chrono::steady_clock::now() < end) {
            const TReply windows = Await(Send({"windows"}), 20s);
            for (const std::string& l : windows.lines)
                if (StartsWith(l, "message\t"))
                    return Failed("a message box: " + l.substr(8));
            std::this_thread::sleep_for(100ms);
        }
        return Await(number, 1s);
    }

    // The value of "key=value" in a `get` answer.
    std::string Property(const std::string& widget, const std::string& key)
    {
        const TReply r = Ask({"get", widget});
        for (const std::string& l : r.lines)
            if (StartsWith(l, key + "="))
                return l.substr(key.size() + 1);
        return "";
    }

    // Polls `done` until it holds or the step limit passes.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kStepLimit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (!Running() || std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::string Diagnosis()
    {
        std::string text = "windows:\n";
        if (Running()) {
            const TReply w = Await(Send({"windows"}), 10s);
            text += w.Text();
        }
        return text + "program output:\n" + Tail(log_);
    }

private:
    TReply Failed(const std::string& why)
    {
        TReply r;
        r.lines = {why, Tail(log_)};
        return r;
    }

    fs::path work_;
    fs::path commands_;
    std::string edition_;
    fs::path app_;
    fs::path log_;
    TChild child_;
    int next_ = 1;
    int runs_ = 0;
    std::map<int, std::string> sent_;
};

} // namespace journey
