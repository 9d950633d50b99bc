// Build tool: scrambles the plain message-map table into the ".bin" file the
// program loads at start, and reads the result back in both editions so that a
// broken table fails the build instead of the program's start.
//
//   kl63msgmapc <table.csv> <MsgMap.bin>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "base/appnames.h"
#include "base/msgmap.h"

namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "kl63msgmapc: %s\n", text.c_str());
    return 1;
}

// The key block is derived from the table itself: it differs from file to file,
// yet the same table always gives the same file, so builds are reproducible.
std::string MakeKeyBlock(const std::string& text) {
    uint64_t h = 1469598103934665603ull; // FNV-1a over the table
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::string key(TMsgMap::KeyBlockSize, '\0');
    for (auto& k : key) { // splitmix64 stream
        h += 0x9E3779B97F4A7C15ull;
        uint64_t z = h;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        k = static_cast<char>((z ^ (z >> 31)) & 0xFF);
    }
    return key;
}

bool LoadEdition(const std::string& path, bool brisk, std::map<AnsiString, AnsiString>& texts, std::string& error) {
    IsBriskBuild = brisk;
    TMsgMap map;
    bool ok = map.Load(path);
    if (!ok) error = path + ": " + map.LastError;
    texts = map.Texts;
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: kl63msgmapc <table.csv> <MsgMap.bin>");
    const std::string in = argv[1], out = argv[2];
    // The program unscrambles only files named "*.bin".
    if (out.size() < 4 || out.compare(out.size() - 4, 4, ".bin") != 0) return Fail(out + ": the output name must end in \".bin\"");

    std::ifstream f(in, std::ios::binary);
    if (!f) return Fail("cannot read " + in);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

    // Check the table first so that its own error (line, column) is shown.
    {
        TCsvTable table;
        std::istringstream s(text);
        if (!table.LoadFromStream(&s, "id")) return Fail(in + ": " + table.LastError);
        for (const char* col : {"ostrelinc", "corvex"})
            if (table.ColumnIndex(col) < 0) return Fail(in + ": Column[\"" + std::string(col) + "\"] not found !");
        if (table.ColCount != static_cast<int>(table.Rows.front().Cells.size()))
            return Fail(in + ": the header has an empty column name");
    }

    std::string key = MakeKeyBlock(text);
    std::string bytes = key;
    bytes.reserve(key.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) bytes += static_cast<char>(text[i] ^ key[i % key.size()]);

    // Written beside the target and renamed into place, so a failed run never
    // leaves half a file; the name keeps ".bin" so it is read back scrambled.
    const std::string tmp = out.substr(0, out.size() - 4) + ".tmp.bin";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        if (!o) return Fail("cannot create " + tmp);
        o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!o.flush()) return Fail("cannot write " + tmp);
    }

    // The scrambled file must read back exactly like the plain table.
    for (bool brisk : {false, true}) {
        std::map<AnsiString, AnsiString> plain, scrambled;
        std::string error;
        if (!LoadEdition(in, brisk, plain, error) || !LoadEdition(tmp, brisk, scrambled, error)) {
            std::filesystem::remove(tmp);
            return Fail(error);
        }
        if (plain != scrambled) {
            std::filesystem::remove(tmp);
            return Fail("the scrambled file does not read back like " + in);
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, out, ec);
    if (ec) return Fail("cannot replace " + out + ": " + ec.message());
    return 0;
}
