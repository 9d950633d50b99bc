// kl63reg get KEY NAME | set KEY NAME TEXT | setint KEY NAME N | delete KEY NAME
//
// KEY is a "\"-separated path below HKEY_CURRENT_USER, such as
// Software\Corvex\VIQ; the store's root comes from KL63_REGISTRY_ROOT.
// Exit codes: 0 done, 1 the value does not exist, 2 bad use or failure.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"

namespace {

int Usage() {
    std::fputs("usage: kl63reg get KEY NAME\n"
               "       kl63reg set KEY NAME TEXT\n"
               "       kl63reg setint KEY NAME N\n"
               "       kl63reg delete KEY NAME\n",
               stderr);
    return 2;
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "kl63reg: %s\n", text.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    std::string cmd = argv[1], key = argv[2], name = argv[3];
    std::string error;

    if (cmd == "get" && argc == 4) {
        platform::TRegValue v = platform::RegStoreRead(key, name, &error);
        if (!error.empty()) return Fail(error);
        if (v.Type == platform::TRegValueType::Missing) return 1;
        std::string text = v.Type == platform::TRegValueType::Int ? std::to_string(v.Int) : v.Text;
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (cmd == "set" && argc == 5) {
        return platform::RegStoreWriteText(key, name, argv[4], &error) ? 0 : Fail(error);
    }
    if (cmd == "setint" && argc == 5) {
        const char* b = argv[4];
        const char* e = b + std::strlen(b);
        int32_t n = 0;
        auto r = std::from_chars(b, e, n);
        if (b == e || r.ec != std::errc() || r.ptr != e) return Fail(std::string("not a 32-bit number: ") + b);
        return platform::RegStoreWriteInt(key, name, n, &error) ? 0 : Fail(error);
    }
    if (cmd == "delete" && argc == 4) {
        return platform::RegStoreDeleteValue(key, name) ? 0 : 1;
    }
    return Usage();
}
