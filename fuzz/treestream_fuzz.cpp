// The tree file reader: any byte string either loads or raises Exception.
// Whatever loads must be written back by the writer and read again to the
// same bytes, since the program saves every project it has loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/exception.h"
#include "base/treestream.h"

static std::string Write(TTreeStream& root) {
    std::ostringstream out;
    if (!TTreeStream::WriteNode(&root, out)) {
        std::fprintf(stderr, "a loaded tree was refused by the writer: %s\n", root.LastError.c_str());
        std::abort();
    }
    return out.str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TTreeStream root;
    try {
        TTreeStream::LoadFromStream(&root, in);
    } catch (const Exception&) {
        return 0;
    }
    // Lookups walk the loaded names, which may hold any byte.
    root.Find("/a/b");
    root.FindOrCreate("x/y/");
    try {
        root.GetInt("x", 0);
    } catch (const Exception&) {
    }
    const std::string once = Write(root);
    TTreeStream again;
    std::istringstream back(once);
    try {
        TTreeStream::LoadFromStream(&again, back);
    } catch (const Exception& e) {
        std::fprintf(stderr, "a written tree does not load: %s\n", e.what());
        std::abort();
    }
    if (Write(again) != once) {
        std::fprintf(stderr, "a tree changed on its way through the file\n");
        std::abort();
    }
    return 0;
}
