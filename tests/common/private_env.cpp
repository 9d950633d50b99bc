// Linked into every test program.
//
// A test process shares nothing by name with any other program on the
// machine: not with the other processes of its own suite, which ctest runs
// side by side, nor with another copy of the suite in another clone, nor with
// the user's own session. Each process gets a private folder below the
// temporary folder it was started with, and in it its own temporary folder,
// lock folder, settings store and configuration home; the session bus is one
// that does not exist, so nothing reaches the desktop's services. Tests that
// share a folder on purpose (two copies of the program) still do: the
// programs they start inherit this environment, and a copy of a test program
// started by a test keeps the environment of the one that started it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Names the private folder of the test process that made it.
constexpr const char* kMarker = "KL63_TEST_PRIVATE";

class PrivateEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!folder_.empty()) return;
        if (const char* inherited = std::getenv(kMarker); inherited && *inherited == '/') {
            std::error_code ec;
            if (fs::is_directory(inherited, ec)) return;
        }
        std::string base = "/tmp";
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') base = tmp;
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::string tmpl = base + "/kl63t.XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            std::perror(("no private test folder in " + base).c_str());
            std::abort();
        }
        folder_ = tmpl;
        ::setenv(kMarker, folder_.c_str(), 1);
        // Others may pass through to the temporary folder, never list it: a
        // test acting as a second user reaches the folder it made for them.
        Set("TMPDIR", "tmp", 0711);
        ::chmod(folder_.c_str(), 0711);
        Set("XDG_RUNTIME_DIR", "run", 0700);
        Set("KL63_REGISTRY_ROOT", "registry", 0700);
        Set("XDG_CONFIG_HOME", "config", 0700);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder_ + "/run/no-bus").c_str(), 1);
    }

    void TearDown() override {
        if (folder_.empty()) return;
        // A test may leave a folder it made unreadable; open everything up
        // first so the whole tree goes.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ec);
        ::unsetenv(kMarker);
        folder_.clear();
    }

private:
    // The variable names a folder of its own below the private one.
    void Set(const char* variable, const char* name, mode_t mode) {
        const std::string path = folder_ + "/" + name;
        if (::mkdir(path.c_str(), 0700) != 0 || ::chmod(path.c_str(), mode) != 0) {
            std::perror(("no private folder " + path).c_str());
            std::abort();
        }
        ::setenv(variable, path.c_str(), 1);
    }

    std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new PrivateEnvironment);

} // namespace
