// The transport through the real loader and the built simulated bridge
// libraries, copied into a private program folder: the loader's errors, the
// library switch, and the device list read from the environment.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/appnames.h"
#include "common/testutil.h"
#include "writer/interface_base.h"

namespace fs = std::filesystem;

namespace {

// The set-up functions of one simulated library file. dlopen of the same
// path reaches the instance the transport loaded and keeps it alive while the
// transport unloads it.
class SimLib {
public:
    explicit SimLib(const fs::path& path) {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(::dlerror());
        Reset = Get<void (*)()>("SIM_Reset");
        AddDevice = Get<int (*)(const char*, const char*)>("SIM_AddDevice");
        SetFault = Get<int (*)(const char*, int)>("SIM_SetFault");
        GetLog = Get<uint32_t (*)(char*, uint32_t)>("SIM_GetLog");
    }
    ~SimLib() { ::dlclose(handle_); }
    std::string Log() const {
        std::string text(GetLog(nullptr, 0) + 1, '\0');
        GetLog(text.data(), static_cast<uint32_t>(text.size()));
        text.resize(text.size() - 1);
        return text;
    }

    void (*Reset)() = nullptr;
    int (*AddDevice)(const char*, const char*) = nullptr;
    int (*SetFault)(const char*, int) = nullptr;
    uint32_t (*GetLog)(char*, uint32_t) = nullptr;

private:
    template <typename F>
    F Get(const char* name) {
        void* p = ::dlsym(handle_, name);
        if (!p) throw std::runtime_error(name);
        return reinterpret_cast<F>(p);
    }
    void* handle_ = nullptr;
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app.path() / "Writer");
        for (const char* name : {"SiUSBXp_v3500.so", "SiUSBXp_v31200_x86.so"})
            fs::copy_file(testutil::AppDir() / "Writer" / name, app.path() / "Writer" / name);
        AppDir = app.str() + "/";
        UsbX.OnError = [this](const UnicodeString& text) { boxes.push_back(text); };
    }
    void TearDown() override {
        UsbX.Unload();
        UsbX.OnError = nullptr;
        AppDir.clear();
    }
    fs::path Lib(const char* name) const { return app.path() / "Writer" / name; }

    testutil::TempDir app;
    std::vector<UnicodeString> boxes;
};

} // namespace

TEST_F(LoaderTest, InitReportsEachLoadErrorInItsBox) {
    testutil::WriteText(app.path() / "Writer" / "text.so", "not a library\n");
    fs::copy_file(testutil::AppDir().parent_path() / "testlibs" / "SiUSBXp_partial.so", app.path() / "Writer" / "partial.so");
    const std::string writer = app.str() + "/Writer/";
    struct Case {
        const char* file;
        std::string box;
    } cases[] = {
        {"missing.so", "System Error !\n\n file not found : " + writer + "missing.so"},
        {"text.so", "System Error !\n\n fail to load  : " + writer + "text.so"},
        {"partial.so", "GetProcAddress for SI_CheckRXQueue Failed."},
        {"SiUSBXp_v3500.so", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        boxes.clear();
        UsbxDllPath = writer + c.file;
        bool ok = UsbX.Init();
        EXPECT_EQ(ok, c.box.empty());
        EXPECT_EQ(UsbX.Initialised, ok);
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<UnicodeString>{} : std::vector<UnicodeString>{c.box});
        EXPECT_EQ(UsbxLoadedDll, ok ? std::string(c.file) : std::string());
        // Whatever failed, nothing of an earlier library stays callable.
        if (!ok) {
            EXPECT_FALSE(UsbX.FindDevice());
        }
    }
}

TEST_F(LoaderTest, OpenSwitchesToTheLibraryTheWriterNeedsAndBack) {
    ASSERT_TRUE(UsbX.LoadDll(UsbxDllName));
    SimLib oldLib(Lib("SiUSBXp_v3500.so")), newLib(Lib("SiUSBXp_v31200_x86.so"));
    // The two libraries list the writers in different orders.
    oldLib.AddDevice("misc", "");
    oldLib.AddDevice("CORVEX.FR64-7", "");
    oldLib.AddDevice("x_v2", "Corvex Device");
    newLib.AddDevice("Corvex.FR64-7", "");
    ASSERT_TRUE(UsbX.Open()) << UsbX.LastError;
    EXPECT_EQ(UsbxLoadedDll, "SiUSBXp_v31200_x86.so");
    EXPECT_EQ(UsbxDllPath, app.str() + "/Writer/SiUSBXp_v31200_x86.so");
    EXPECT_EQ(UsbxDeviceIndex, 0);
    EXPECT_EQ(newLib.Log(), "O\nF\n");
    EXPECT_EQ(oldLib.Log(), "");
    UsbX.Close();

    // The next writer has no 64 marker: back to the default library.
    newLib.Reset();
    newLib.AddDevice("x_v2", "Corvex Device");
    oldLib.Reset();
    oldLib.AddDevice("other", "");
    oldLib.AddDevice("x_v2", "Corvex Device");
    ASSERT_TRUE(UsbX.Open()) << UsbX.LastError;
    EXPECT_EQ(UsbxLoadedDll, "SiUSBXp_v3500.so");
    EXPECT_EQ(UsbxDeviceIndex, 1);
    EXPECT_EQ(oldLib.Log(), "O\nF\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LoaderTest, FailedCountIsAskedAgainUnderTheNewerLibrary) {
    ASSERT_TRUE(UsbX.LoadDll(UsbxDllName));
    SimLib oldLib(Lib("SiUSBXp_v3500.so")), newLib(Lib("SiUSBXp_v31200_x86.so"));
    oldLib.SetFault("FailNumDevices", -1);
    newLib.AddDevice("n_v2", "Corvex Device");
    newLib.AddDevice("corvex.fr64", "");
    // The count comes from the newer library, which now stays loaded.
    ASSERT_TRUE(UsbX.FindDevice());
    EXPECT_EQ(UsbxLoadedDll, "SiUSBXp_v31200_x86.so");
    EXPECT_EQ(UsbxDeviceCount, 2u);
    EXPECT_EQ(UsbxDeviceIndex, 0);

    newLib.SetFault("FailNumDevices", -1);
    EXPECT_FALSE(UsbX.FindDevice());
    EXPECT_EQ(UsbxDeviceCount, 0u);
}

TEST_F(LoaderTest, TheDeviceListComesFromTheFileTheEnvironmentNames) {
    testutil::WriteText(app.path() / "devices.txt",
                        "# serial | description | firmware | id | flash\n"
                        "corvex_ice | Corvex Device | FR9.9 v9.9 | 0x10 | 0x10\n"
                        "ab_v2_01 | Corvex Device | OTP WRITER v2.1 | 0x15 | 19\n");
    {
        testutil::ScopedEnv env("KL63_SIUSB_DEVICES", (app.path() / "devices.txt").c_str());
        ASSERT_TRUE(UsbX.LoadDll(UsbxDllName));
        ASSERT_TRUE(UsbX.Open()) << UsbX.LastError;
    }
    EXPECT_EQ(UsbxDeviceIndex, 1);
    char name[17];
    ASSERT_TRUE(UsbX.GetDevFwName(name)) << UsbX.LastError;
    EXPECT_STREQ(name, "OTP WRITER v2.1");
    uint8_t info[2];
    ASSERT_TRUE(UsbX.GetBufferSize(info));
    EXPECT_EQ(info[1], 0x15);
}

TEST_F(LoaderTest, WithoutADeviceListTheLibraryListsNoDevice) {
    testutil::ScopedEnv env("KL63_SIUSB_DEVICES", nullptr);
    ASSERT_TRUE(UsbX.LoadDll(UsbxDllName));
    EXPECT_FALSE(UsbX.Open());
    EXPECT_EQ(UsbxDeviceCount, 0u);
    EXPECT_EQ(UsbxHandle, UsbxClosedHandle());
}
