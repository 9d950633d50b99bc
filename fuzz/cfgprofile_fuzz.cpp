// The UI profile: any file loads or leaves a reason, and what loads is saved
// and loaded again to the same settings, as every run of the program does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/cfgprofile.h"
#include "base/exception.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::WriteInput("kL63Cfg.pro", data, size);
    TCfgProfile profile;
    try {
        if (!profile.Load(path)) return 0;
    } catch (const Exception&) {
        return 0;
    }
    profile.GetInt("left", 10);
    profile.GetBool("dac", false);
    const auto loaded = profile.Items;
    const std::string copy = (fuzzinput::Folder() / "copy.pro").string();
    if (!profile.Save(copy)) {
        std::fprintf(stderr, "a loaded profile cannot be saved: %s\n", profile.LastError.c_str());
        std::abort();
    }
    TCfgProfile again;
    if (!again.Load(copy)) {
        std::fprintf(stderr, "a saved profile does not load: %s\n", again.LastError.c_str());
        std::abort();
    }
    for (const auto& [key, item] : loaded) {
        // An empty entry reads the same as a missing one, and no setting has
        // an empty key (a line "=5" is not read, one whose key is only
        // blanks or control characters is).
        if ((item.text.empty() && item.number == 0) || key.empty()) continue;
        auto it = again.Items.find(key);
        if (it == again.Items.end() || it->second.text != item.text || it->second.number != item.number) {
            std::fprintf(stderr, "the setting \"%s\" changed on its way through the file\n", key.c_str());
            std::abort();
        }
    }
    return 0;
}
