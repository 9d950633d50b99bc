// AD4 is standard IMA ADPCM in one continuous stream: an independent IMA
// decoder (sox) must reproduce our decoder's samples exactly when the AD4
// body is wrapped as one block of an IMA ADPCM WAV file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/encoder_ad4.h"
#include "common/testutil.h"

namespace {

using testutil::PutLe;

void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// One block: the block header carries the first sample and step index 0,
// exactly the state AD4 starts from; the nibbles follow in the same order.
std::vector<uint8_t> ImaWav(uint32_t rate, int16_t first, const std::vector<uint8_t>& body, uint32_t count) {
    std::vector<uint8_t> data(body);
    while (data.size() % 4) data.push_back(0);
    const uint32_t blockAlign = 4 + static_cast<uint32_t>(data.size());
    const uint32_t perBlock = (blockAlign - 4) * 2 + 1;
    std::vector<uint8_t> w;
    PutId(w, "RIFF");
    PutLe(w, 4 + 28 + 12 + 8 + blockAlign, 4);
    PutId(w, "WAVE");
    PutId(w, "fmt ");
    PutLe(w, 20, 4);
    PutLe(w, 0x11, 2);
    PutLe(w, 1, 2);
    PutLe(w, rate, 4);
    PutLe(w, rate * blockAlign / perBlock, 4);
    PutLe(w, blockAlign, 2);
    PutLe(w, 4, 2);
    PutLe(w, 2, 2);
    PutLe(w, perBlock, 2);
    PutId(w, "fact");
    PutLe(w, 4, 4);
    PutLe(w, count, 4);
    PutId(w, "data");
    PutLe(w, blockAlign, 4);
    PutLe(w, static_cast<uint16_t>(first), 2);
    PutLe(w, 0, 2);
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

} // namespace

TEST(Ad4CrossCheck, SoxDecodesOurStreamBitExactly) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    // Speech-like content with loud transients, so that the step index
    // travels over the whole table and the predictor clamps.
    std::vector<int16_t> clip(6001);
    for (size_t i = 0; i < clip.size(); ++i) {
        const double t = double(i) / 8000.0;
        double v = 0.6 * std::sin(2 * M_PI * 180 * t) + 0.3 * std::sin(2 * M_PI * 1270 * t + 1);
        v *= std::sin(2 * M_PI * 2.5 * t);
        if (i % 1500 < 40) v = (i % 2) ? 1.0 : -1.0;
        clip[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
    TEncoder_AD4 e;
    e.SetSamples(clip.data(), clip.size(), 8000);
    ASSERT_TRUE(e.Encode());
    ASSERT_TRUE(e.Decode());
    const auto image = e.VoiceImage();
    const std::vector<uint8_t> body(image.begin() + 10, image.end());

    testutil::TempDir dir;
    testutil::WriteBytes(dir / "ima.wav", ImaWav(8000, clip[0], body, uint32_t(clip.size())));
    const std::string cmd = "sox -D '" + (dir / "ima.wav").string() + "' -t raw -e signed-integer -b 16 '" +
                            (dir / "out.raw").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto raw = testutil::ReadBytes(dir / "out.raw");
    ASSERT_GE(raw.size(), clip.size() * 2);
    size_t differing = 0;
    for (size_t i = 0; i < clip.size(); ++i) {
        const auto s = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        if (s != e.DecodedStream[i] && differing++ < 5) ADD_FAILURE() << "sample " << i << ": sox " << s << ", ours " << e.DecodedStream[i];
    }
    EXPECT_EQ(differing, 0u);
}
