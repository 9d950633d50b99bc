// Containers whose directory makes entries share bytes: a small file could
// then list one large entry many times, and reading its files would take
// many times the file's size. Such a container is damaged and does not open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/qmemdisk.h"
#include "common/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t off, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A record with mask word 0, so that position, size and name stand plain.
Bytes Record(uint32_t pos, uint32_t size, const std::string& name) {
    Bytes r(524, 0);
    Put32(r, 4, pos);
    Put32(r, 8, size);
    std::copy(name.begin(), name.end(), r.begin() + 12);
    return r;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

struct Entry {
    uint32_t position;
    uint32_t size;
};

// A container written by hand: an all-zero key block (scrambling changes
// nothing then), entries placed at the given positions (content bytes 0x41),
// then the directory listing `listed` (indexes into entries) and the file
// list "f0", "f1", ...
Bytes Container(const std::vector<Entry>& entries, const std::vector<size_t>& listed) {
    Bytes out(4152, 0);
    const std::string sig = "FDV5 ";
    std::copy(sig.begin(), sig.end(), out.begin());
    Put32(out, 4136, 6);
    for (const Entry& e : entries) {
        if (out.size() < e.position + 524 + e.size) out.resize(e.position + 524 + e.size, 0x41);
        const Bytes rec = Record(e.position, e.size, "x");
        std::copy(rec.begin(), rec.end(), out.begin() + e.position);
    }
    const uint32_t dir = static_cast<uint32_t>(out.size());
    for (size_t i : listed) Append(out, Record(entries[i].position, entries[i].size, "x"));
    std::string names;
    for (size_t i = 0; i < listed.size(); ++i) names += "f" + std::to_string(i) + "\r\n";
    const uint32_t list = static_cast<uint32_t>(out.size());
    Append(out, Record(list, static_cast<uint32_t>(names.size()), "list"));
    out.insert(out.end(), names.begin(), names.end());
    Put32(out, 4140, static_cast<uint32_t>(listed.size()));
    Put32(out, 4144, dir);
    Put32(out, 4148, list);
    return out;
}

} // namespace

TEST(QMemDiskHostile, EntriesThatShareBytesAreRefused) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::vector<size_t> listed;
        bool opens;
    } cases[] = {
        {"two entries one after the other", {{4152, 8}, {4152 + 532, 8}}, {0, 1}, true},
        {"one entry listed twice", {{4152, 600}}, {0, 0}, false},
        {"one entry listed many times", {{4152, 64}}, {0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"an entry inside another's content", {{4152, 600}, {4152 + 524 + 10, 8}}, {0, 1}, false},
        {"an entry whose content runs into the next record", {{4152, 20}, {4152 + 524 + 16, 8}}, {0, 1}, false},
    };
    testutil::TempDir dir;
    for (const Case& c : cases) {
        const auto path = (dir / "lib.fdv").string();
        testutil::WriteBytes(path, Container(c.entries, c.listed));
        TQMemDisk disk;
        EXPECT_EQ(disk.Open(path, "r"), c.opens) << c.what << ": " << disk.LastError;
        if (c.opens) {
            ASSERT_EQ(disk.GetFileCount(), static_cast<int>(c.listed.size())) << c.what;
            ASSERT_TRUE(disk.PrepareRead(disk.GetFile(1))) << c.what;
            EXPECT_EQ(disk.GetFile(1)->GetContent(), Bytes(8, 0x41)) << c.what;
        } else {
            EXPECT_EQ(disk.LastError, "Damaged container : entries overlap !") << c.what;
            EXPECT_EQ(disk.GetFileCount(), 0) << c.what;
        }
        disk.Close();
    }
}
