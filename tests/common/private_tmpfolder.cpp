// Linked into every test program that can reach the private copies' store.
//
// Every process of one test program would otherwise take the same temporary
// folder beside it, and ctest runs the program's tests as processes side by
// side: the first to end would empty the folder under the others. Each
// process gets a folder of its own, removed when it ends as the program's is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/largefile.h"

namespace {

class PrivateTmpFolder : public ::testing::Environment {
public:
    void SetUp() override {
        if (!TmpFolder.empty()) return;
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return;
        TmpFolder = (exe.parent_path() / "SYS" / ("TMP." + exe.stem().string() + "." + std::to_string(::getpid())))
                        .string() +
                    "/";
    }
};

[[maybe_unused]] ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new PrivateTmpFolder);

} // namespace
