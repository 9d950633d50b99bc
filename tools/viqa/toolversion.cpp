// VIQAC and bin/vexam: two small programs of the toolchain folder whose only
// task is to carry the build's version note (the About window shows it) and
// print that version. KL63_TOOL_NAME names the program.
#include <cstdio>

#include "base/fileversion.h"

int main() {
    std::printf("%s %s\n", KL63_TOOL_NAME, GetFileVersionString("/proc/self/exe").c_str());
    return 0;
}
