// Voice files of all seven formats: header, packing and read-back, against
// bytes worked out by hand from the format descriptions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "audio/encoder.h"
#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "base/exception.h"
#include "common/testutil.h"

using testutil::Hex;

namespace {

std::unique_ptr<TCorvexEncoder> Make(const std::string& fmt) {
    if (fmt == "ad4") return std::make_unique<TEncoder_AD4>();
    if (fmt == "ad5") return std::make_unique<TEncoder_AD5>();
    if (fmt == "ad6") return std::make_unique<TEncoder_AD6>();
    if (fmt == "ad8") return std::make_unique<TEncoder_AD8>();
    if (fmt == "pcm8") return std::make_unique<TEncoder_PCM8>();
    if (fmt == "pcm10") return std::make_unique<TEncoder_PCM10>();
    if (fmt == "pcm12") return std::make_unique<TEncoder_PCM12>();
    return nullptr;
}

const char* const kAll[] = {"ad4", "ad5", "ad6", "ad8", "pcm8", "pcm10", "pcm12"};

std::vector<uint8_t> EncodeImage(TCorvexEncoder& e, const std::vector<int16_t>& s, uint32_t rate,
                                 const std::string& input = "/x/clip.wav") {
    e.InputPath = input;
    e.SetSamples(s.data(), s.size(), rate);
    EXPECT_TRUE(e.Encode());
    return e.VoiceImage();
}

const std::vector<int16_t> kMixed = {0, 1000, 2000, 1500, -3000, -32768, 32767, 0, 5, -5};

} // namespace

TEST(VoiceFile, GoldenVectorsOfEveryFormat) {
    // Ten samples at 11719 Hz: header 00, kind, count 10, 11719 >> 1 = 5859
    // (0x16E3), first sample 0 ^ 0x8000; then the body.
    struct Case { const char* fmt; const char* hex; } cases[] = {
        // codes 7,7,7,15,15,7,9,8,0; earlier code in the low nibble
        {"ad4", "00 04 0a000000 e316 0080  77 f7 7f 89 00"},
        // 9 codes padded to 16 with copies of the last; lowest bits first
        {"ad5", "00 0d 0a000000 e316 0080  fe 77 f7 7f 09  00 88 88 88 88"},
        {"ad6", "00 0e 0a000000 e316 0080  ff 77 f7  f8 7f 89  00 00 00"},
        {"ad8", "00 0f 0a000000 e316 0080  7f 7f 27 ff ff 7f 9c 80 00"},
        // upper bytes of 1000, 2000, 1500, -3000, -32768, 32767, 0, 5, -5, ^ 0x80
        {"pcm8", "00 08 0a000000 e316 0080  83 87 85 74 00 ff 80 80 7f"},
        // 10-bit values 20F 21F 217 1D1 000 3FF 200 200 1FF; one lone zero stays data
        {"pcm10", "00 0a 0a000000 e316 0080  09 fd 83 87 85 74  30 00 ff 80 80  c0 7f  00"},
        // 12-bit values 83E 87D 85D 744 000 FFF 800 800 7FF, padded with 7FF
        {"pcm12", "00 0c 0a000000 e316 0080  ed 83 87  d4 85 74  0f 00 ff  00 80 80  ff 7f 7f"},
    };
    for (const auto& c : cases) {
        auto e = Make(c.fmt);
        EXPECT_EQ(EncodeImage(*e, kMixed, 11719), Hex(c.hex)) << c.fmt;
    }
}

TEST(VoiceFile, HeaderFields) {
    struct Case { uint32_t rate; int16_t first; const char* header; } cases[] = {
        {16000, 0, "00 08 02000000 401f 0080"},       // 8000 stored, not the rate
        {11025, -1, "00 08 02000000 8815 ff7f"},      // 5512: half the rate, rounded down
        {8000, -32768, "00 08 02000000 a00f 0000"},
        {23438, 32767, "00 08 02000000 c72d ffff"},
    };
    for (const auto& c : cases) {
        TEncoder_PCM8 e;
        auto image = EncodeImage(e, {c.first, 0}, c.rate);
        ASSERT_EQ(image.size(), 11u);
        EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 10), Hex(c.header)) << c.rate;
    }
    // The count is a full 32-bit little-endian number.
    TEncoder_AD8 e;
    std::vector<int16_t> many(0x10203, 0);
    auto image = EncodeImage(e, many, 8000);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 2, image.begin() + 6), Hex("03 02 01 00"));
    EXPECT_EQ(image.size(), 10u + 0x10202);
}

TEST(VoiceFile, SizesFollowTheCodeCount) {
    struct Case { const char* fmt; size_t samples; size_t fileSize; } cases[] = {
        {"ad4", 3, 11},   {"ad4", 4, 12},   {"ad4", 1, 10},    {"ad4", 2, 11},
        {"ad5", 10, 20},  {"ad5", 9, 15},   {"ad5", 1, 10},    {"ad5", 2, 15},
        {"ad6", 6, 16},   {"ad6", 5, 13},   {"ad6", 1, 10},
        {"ad8", 7, 16},   {"ad8", 1, 10},
        {"pcm8", 1000, 1009}, {"pcm8", 1, 10},
        {"pcm12", 4, 16}, {"pcm12", 3, 13}, {"pcm12", 1, 10},
        {"pcm10", 1, 11}, // header and the end byte
    };
    for (const auto& c : cases) {
        auto e = Make(c.fmt);
        std::vector<int16_t> s(c.samples);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 97 % 4000 - 2000);
        EXPECT_EQ(EncodeImage(*e, s, 8000).size(), c.fileSize) << c.fmt << " " << c.samples;
        if (c.samples > 1 && std::string(c.fmt) != "pcm10") {
            EXPECT_GE(e->Codes.size(), c.samples - 1); // padding stays in the codes
        }
    }
}

TEST(VoiceFile, PaddingRepeatsTheLastCode) {
    // AD6 with one code: the code 0x1F is copied to all four positions.
    TEncoder_AD6 e6;
    auto image = EncodeImage(e6, {0, 32767}, 8000);
    // code 0x1F (all magnitude bits): low bits 11 in every slot, upper 0111 twice
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 10, image.end()), Hex("ff 77 77"));
    TEncoder_PCM12 e12;
    image = EncodeImage(e12, {0, 0x1230, 0x4560, 0x7890}, 8000);
    // values 923 C56 F89, padded with F89
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 10, image.end()), Hex("36 92 c5  99 f8 f8"));
}

TEST(VoiceFile, EncodeNeedsAtLeastOneSample) {
    for (const char* fmt : kAll) {
        auto e = Make(fmt);
        e->InputPath = "/some/where/empty.wav";
        e->SetSamples(nullptr, 0, 8000);
        EXPECT_FALSE(e->Encode()) << fmt;
        EXPECT_EQ(e->LastError, "empty wave file : empty.wav");
    }
}

TEST(VoiceFile, OutputNameTakesTheFormatExtension) {
    struct Case { const char* fmt; const char* in; const char* out; } cases[] = {
        {"ad4", "/a/intro.wav", "/a/intro.ad4"},
        {"pcm10", "/a/b.c/intro.x.wav", "/a/b.c/intro.x.pcm10"},
        {"pcm12", "/a/b.c/noext", "/a/b.c/noext.pcm12"},
    };
    for (const auto& c : cases) {
        auto e = Make(c.fmt);
        EncodeImage(*e, {1, 2}, 8000, c.in);
        EXPECT_EQ(e->OutputPath, c.out);
    }
}

TEST(VoiceFile, SaveAndLoadRoundTrip) {
    testutil::TempDir dir;
    std::vector<int16_t> s(777);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>((i % 50 < 10) ? 0 : (int(i) * 7919 % 60000) - 30000);
    for (const char* fmt : {"ad4", "ad8", "pcm8", "pcm10", "pcm12"}) {
        auto e = Make(fmt);
        e->InputPath = (dir / "clip.wav").string();
        e->SetSamples(s.data(), s.size(), 15625);
        ASSERT_TRUE(e->Encode());
        ASSERT_TRUE(e->Save());
        ASSERT_TRUE(e->Decode());
        const auto expected = e->DecodedStream;
        auto back = Make(fmt);
        back->OutputPath = e->OutputPath;
        ASSERT_TRUE(back->Load()) << fmt << ": " << back->LastError;
        EXPECT_EQ(back->SampleCount, s.size());
        EXPECT_EQ(back->DecodedStream, expected) << fmt;
        EXPECT_EQ(testutil::ReadBytes(e->OutputPath), e->VoiceImage()) << fmt;
    }
}

TEST(VoiceFile, FormatsThatAreNotReadBackSaySo) {
    testutil::TempDir dir;
    for (const char* fmt : {"ad5", "ad6"}) {
        auto e = Make(fmt);
        e->InputPath = (dir / "clip.wav").string();
        EncodeImage(*e, {1, 2, 3}, 8000, e->InputPath);
        ASSERT_TRUE(e->Save());
        EXPECT_FALSE(e->Load()) << fmt;
        EXPECT_EQ(e->LastError, std::string(fmt) + " voice files are not read back");
    }
}

TEST(VoiceFile, LoadRefusesDamagedFiles) {
    testutil::TempDir dir;
    const auto path = (dir / "v.bin").string();
    struct Case { const char* fmt; const char* hex; const char* error; } cases[] = {
        {"ad4", "", "voice file too short : v.bin"},
        {"ad4", "00 04 03000000 401f 00", "voice file too short : v.bin"},
        {"ad8", "00 04 02000000 401f 0080 00", "not a ad8 voice file : v.bin"},
        {"ad4", "00 04 00000000 401f 0080", "bad sample count in voice file : v.bin"},
        {"ad8", "00 0f ffffffff 401f 0080 00", "bad sample count in voice file : v.bin"},
        {"pcm10", "00 0a 01000001 401f 0080 ff fe 00", "bad sample count in voice file : v.bin"}, // 2^24 + 1
        {"ad4", "00 04 05000000 401f 0080 77", "damaged voice file : v.bin"},        // 4 codes need 2 bytes
        {"ad4", "00 04 03000000 401f 0080 77 00", "damaged voice file : v.bin"},     // trailing byte
        {"ad8", "00 0f 04000000 401f 0080 01 02", "damaged voice file : v.bin"},
        {"pcm8", "00 08 03000000 401f 0080 80", "damaged voice file : v.bin"},
        {"pcm12", "00 0c 04000000 401f 0080 00 80 80", "damaged voice file : v.bin"}, // 3 values need 6 bytes
        {"pcm10", "00 0a 03000000 401f 0080 02 00 80 80", "damaged voice file : v.bin"},  // no end byte
        {"pcm10", "00 0a 03000000 401f 0080 02 00 80", "damaged voice file : v.bin"},     // cut group
        {"pcm10", "00 0a 03000000 401f 0080 ff 03 00", "damaged voice file : v.bin"},     // 3 > 2 values
        {"pcm10", "00 0a 03000000 401f 0080 ff 00 00", "damaged voice file : v.bin"},     // empty run
        {"pcm10", "00 0a 03000000 401f 0080 ff", "damaged voice file : v.bin"},
        {"pcm10", "00 0a 03000000 401f 0080 01 00 80 00", "damaged voice file : v.bin"},  // 1 < 2 values
        {"pcm10", "00 0a 03000000 401f 0080 02 00 80 80 00 00", "damaged voice file : v.bin"},
        {"pcm10", "00 0a ff000000 401f 0080 fd 00 80 80 80 80 00", "damaged voice file : v.bin"}, // 253
        // a long silence claimed by a few bytes: bounded by the header's count
        {"pcm10", "00 0a 10000000 401f 0080 ff fe ff fe 00", "damaged voice file : v.bin"},
    };
    for (const auto& c : cases) {
        testutil::WriteBytes(path, Hex(c.hex));
        auto e = Make(c.fmt);
        e->OutputPath = path;
        EXPECT_FALSE(e->Load()) << c.fmt << " " << c.hex;
        EXPECT_EQ(e->LastError, c.error) << c.fmt << " " << c.hex;
    }
}

TEST(VoiceFile, LoadReadsWellFormedFilesWrittenByHand) {
    testutil::TempDir dir;
    const auto path = (dir / "v.bin").string();
    struct Case { const char* fmt; const char* hex; std::vector<int16_t> samples; } cases[] = {
        {"pcm8", "00 08 03000000 401f 0780 81 7f", {7, 256, -256}},
        {"pcm12", "00 0c 03000000 401f 0080 12 80 7f", {0, 0x0010, -0x0E0}}, // 801, 7F2
        {"pcm10", "00 0a 08000000 401f 0080 ff 04 03 40 80 80 80 00",
         {0, 0, 0, 0, 0, 64, 0, 0}}, // a silence run, then 201 200 200
        {"ad8", "00 0f 02000000 401f 0080 00", {0, 0}},
        {"ad4", "00 04 03000000 401f 0080 f7", {0, 11, -19}}, // codes 7 then 15: +11, then -(16>>3 + 16 + 8 + 4)
    };
    for (const auto& c : cases) {
        testutil::WriteBytes(path, Hex(c.hex));
        auto e = Make(c.fmt);
        e->OutputPath = path;
        ASSERT_TRUE(e->Load()) << c.fmt << ": " << e->LastError;
        EXPECT_EQ(e->DecodedStream, c.samples) << c.fmt;
    }
}

TEST(VoiceFile, SaveRaisesWhenTheFileCannotBeWritten) {
    testutil::TempDir dir;
    TEncoder_AD4 e;
    EncodeImage(e, {1, 2, 3}, 8000, (dir / "missing" / "clip.wav").string());
    try {
        e.Save();
        FAIL() << "no exception";
    } catch (const Exception& ex) {
        EXPECT_NE(ex.Message().find("clip.ad4"), std::string::npos) << ex.Message();
    }
    TEncoder_AD8 r;
    r.OutputPath = (dir / "nothing.ad8").string();
    EXPECT_THROW(r.Load(), Exception);
}

TEST(VoiceFile, LoadOfArbitraryBodiesNeverOverreads) {
    // Random bodies behind a valid header: each is either refused or read
    // into exactly the header's number of samples.
    testutil::TempDir dir;
    const auto path = (dir / "v.bin").string();
    const struct { const char* fmt; uint8_t kind; } formats[] = {
        {"ad4", 0x04}, {"ad8", 0x0F}, {"pcm8", 0x08}, {"pcm10", 0x0A}, {"pcm12", 0x0C}};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (const auto& f : formats) {
        int accepted = 0;
        for (int round = 0; round < 150; ++round) {
            const uint32_t count = 1 + next() % 24;
            std::vector<uint8_t> bytes = {0x00, f.kind, uint8_t(count), 0, 0, 0, 0x40, 0x1F, 0x00, 0x80};
            if (f.kind == 0x0A) {
                // Plausible segments up to about the count, the end byte, then
                // one byte changed in half of the files.
                for (uint32_t have = 0; have + 1 < count;) {
                    const uint32_t n = 1 + next() % 6;
                    if (next() % 2) {
                        bytes.insert(bytes.end(), {0xFF, uint8_t(n)});
                    } else {
                        bytes.push_back(uint8_t(n));
                        for (uint32_t k = 0; k < n + (n + 3) / 4; ++k) bytes.push_back(uint8_t(next()));
                    }
                    have += n;
                }
                bytes.push_back(0x00);
                if (next() % 2) bytes[10 + next() % (bytes.size() - 10)] = uint8_t(next());
            } else {
                const size_t len = next() % 32;
                for (size_t i = 0; i < len; ++i) bytes.push_back(uint8_t(next()));
            }
            testutil::WriteBytes(path, bytes);
            auto e = Make(f.fmt);
            e->OutputPath = path;
            if (e->Load()) {
                ++accepted;
                EXPECT_EQ(e->DecodedStream.size(), count) << f.fmt;
            } else {
                EXPECT_FALSE(e->LastError.empty());
            }
        }
        EXPECT_GT(accepted, 0) << f.fmt; // the generator does reach valid files
    }
}
