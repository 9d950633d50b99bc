// The packed container: any file opens or is refused with a reason, and
// every file of one that opens can be listed and read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/qmemdisk.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::WriteInput("lib.fdv", data, size);
    TQMemDisk disk;
    try {
        if (!disk.Open(path, "r")) return 0;
        std::vector<UnicodeString> list;
        disk.GetFileList("*", list, 0);
        disk.GetFileList("", list, TQMemDisk::FolderAttribute);
        for (int i = 0; i < disk.GetFileCount(); ++i) disk.PrepareRead(disk.GetFile(i));
        disk.Close();
    } catch (const Exception&) {
    }
    return 0;
}
