// The project file: any file opens or fails with its errors listed, and
// leaves empty tables behind when it fails. A file that opens must save, and
// that save must open again, since a build saves every project it opened.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/exception.h"
#include "fuzzapp.h"
#include "fuzzinput.h"
#include "modes/projectfile.h"
#include "project/awproject.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/triggertab.h"

namespace {

[[noreturn]] void Finding(const char* what, const UnicodeString& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// What the window does around an open: tables cleared, loading flag set.
bool Open(const std::string& path) {
    SectTab.Clear();
    TriggerTab.Clear();
    ProjectFile.Loading = true;
    bool ok = false;
    try {
        ok = ProjectFile.Load(path);
    } catch (const std::exception& e) {
        Finding("the load let an exception through", e.what());
    }
    ProjectFile.Loading = false;
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        fuzzapp::Start(fuzzinput::Folder() / "app");
        return true;
    }();
    (void)started;
    const std::string path = fuzzinput::WriteInput("project.kl63", data, size);
    if (!Open(path)) {
        if (ProjectFile.Errors.empty()) Finding("a failed load gave no error", path);
        if (SectTab.GetCount() != 0 || TriggerTab.GetCount() != 0)
            Finding("a failed load left its tables filled", ProjectFile.LastError);
        return 0;
    }
    const std::string copy = (fuzzinput::Folder() / "copy.kl63").string();
    bool saved = false;
    try {
        saved = ProjectFile.Save(copy);
    } catch (const std::exception& e) {
        Finding("the save let an exception through", e.what());
    }
    if (!saved) Finding("an opened project cannot be saved", ProjectFile.LastError);
    if (!Open(copy)) {
        UnicodeString all;
        for (const auto& e : ProjectFile.Errors) all += "[" + e + "]";
        Finding("a saved project does not open again", all);
    }
    SectTab.Clear();
    TriggerTab.Clear();
    return 0;
}
