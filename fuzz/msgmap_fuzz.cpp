// The message map file as the program finds it beside itself: scrambled,
// named ".bin". Any content loads or leaves a reason.
#include <cstdint>
#include <string>

#include "base/exception.h"
#include "base/msgmap.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzinput::WriteInput("MsgMap.bin", data, size);
    TMsgMap map;
    try {
        if (!map.Load(path)) return 0;
    } catch (const Exception&) {
        return 0;
    }
    map.Texts["apname"];
    map.Texts["project.ext"];
    try {
        map.GetID("ostrelinc");
    } catch (const Exception&) {
    }
    return 0;
}
