#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/wavefileformat.h"
#include "base/exception.h"
#include "base/largefile.h"
#include "common/testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- fixture builders: little-endian fields and RIFF chunks, laid out by
// hand after the WAV layout (not by the reader's own code) ----------------

Bytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Id(const char* four) { return Bytes(four, four + 4); }

// A chunk: identifier, size of the content, content, pad byte when odd.
Bytes Chunk(const char* id, const Bytes& content, uint32_t sizeField = UINT32_MAX)
{
    Bytes out = Cat({Id(id), U32(sizeField == UINT32_MAX ? uint32_t(content.size()) : sizeField), content});
    if (content.size() % 2)
        out.push_back(0);
    return out;
}

// The 16-byte format content: tag, channels, rate, avg bytes/s, block align, bits.
Bytes Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits)
{
    return Cat({U16(tag), U16(ch), U32(rate), U32(avg), U16(align), U16(bits)});
}

// The 40-byte extensible format content; the sub-format identifier starts
// with the coding (1 integer, 3 float) followed by the fixed tail.
Bytes FmtExt(uint16_t ch, uint32_t rate, uint16_t containerBits, uint16_t validBits, uint16_t subFormat)
{
    const uint16_t align = uint16_t(ch * containerBits / 8);
    return Cat({Fmt(0xFFFE, ch, rate, rate * align, align, containerBits), U16(22), U16(validBits),
                U32(ch == 1 ? 4 : 3), U16(subFormat),
                testutil::Hex("00 00 00 00 10 00 80 00 00 AA 00 38 9B 71")});
}

// "RIFF", size, "WAVE", then the chunks.
Bytes Riff(const Bytes& chunks) { return Cat({Id("RIFF"), U32(uint32_t(4 + chunks.size())), Id("WAVE"), chunks}); }

Bytes S16(std::initializer_list<int> samples)
{
    Bytes out;
    for (int s : samples) {
        Bytes b = U16(uint16_t(int16_t(s)));
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Sixteen-bit mono PCM at 8000 Hz.
Bytes Fmt16Mono() { return Fmt(1, 1, 8000, 16000, 2, 16); }

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = TmpFolder;
        TmpFolder = (dir_ / "SYS" / "TMP.unit").string() + "/";
    }
    void TearDown() override { TmpFolder = saved_; }

    std::string Write(const Bytes& bytes, const std::string& name = "in.wav")
    {
        auto p = dir_ / name;
        testutil::WriteBytes(p, bytes);
        return p.string();
    }

    static Bytes Output(TLargeFile& f)
    {
        Bytes b(size_t(f.GetSize()));
        f.SetPosition(0);
        if (!b.empty())
            f.Read(b.data(), int32_t(b.size()));
        return b;
    }
    static std::vector<int> Samples(TLargeFile& f)
    {
        Bytes b = Output(f);
        std::vector<int> s;
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            s.push_back(int16_t(b[i] | (b[i + 1] << 8)));
        return s;
    }

    testutil::TempDir dir_;
    std::string saved_;
};

// ---- conversion ------------------------------------------------------------

struct ConvCase {
    const char* name;
    Bytes fmt;                 // content of the format chunk
    const char* data;          // hex of the data chunk
    std::vector<int> pcm16;    // expected signed 16-bit samples
    const char* pcm8u;         // expected unsigned 8-bit samples (hex), or nullptr for float input
};

std::vector<ConvCase> ConvCases()
{
    return {
        {"int8 mono", Fmt(1, 1, 8000, 8000, 1, 8), "00 80 FF 7F", {-32768, 0, 32512, -256}, "00 80 FF 7F"},
        {"int16 mono", Fmt16Mono(), "01 00 FF 7F 00 80 FE FF", {1, 32767, -32768, -2}, "80 FF 00 7F"},
        {"int24 mono: the top two bytes", Fmt(1, 1, 8000, 24000, 3, 24), "FF 34 12  00 00 80  FF FF FF",
         {0x1234, -32768, -1}, "92 00 7F"},
        {"int32 mono: the top two bytes", Fmt(1, 1, 8000, 32000, 4, 32), "AA BB 34 12  00 00 FF 7F",
         {0x1234, 32767}, "92 FF"},
        {"int8 stereo", Fmt(1, 2, 8000, 16000, 2, 8), "FF FF  00 00  C8 64", {32512, -32768, 5632}, "FF 00 96"},
        {"int16 stereo: the shift rounds down", Fmt(1, 2, 8000, 32000, 4, 16),
         "03 00 FC FF  00 80 00 80  FF 7F FF 7F", {-1, -32768, 32767}, "7F 00 FF"},
        {"int24 stereo", Fmt(1, 2, 8000, 48000, 6, 24), "00 03 00 00 FC FF  00 00 80 00 00 80",
         {-1, -32768}, "7F 00"},
        {"int32 stereo", Fmt(1, 2, 8000, 64000, 8, 32), "00 00 03 00 00 00 FC FF  00 00 FF 7F 00 00 FF 7F",
         {-1, 32767}, "7F FF"},
        // 0.5, -0.5, 1.0, 2.0 and -3.0 (saturated), NaN, +Inf, and a value
        // whose product rounds up only in single precision (0x3F751DEA).
        {"float32 mono", Fmt(3, 1, 8000, 32000, 4, 32),
         "00 00 00 3F  00 00 00 BF  00 00 80 3F  00 00 00 40  00 00 40 C0  00 00 C0 7F  00 00 80 7F  EA 1D 75 3F",
         {16383, -16383, 32767, 32767, -32767, 0, 32767, 31374}, nullptr},
        // 0.5 and -0.25
        {"float64 mono", Fmt(3, 1, 8000, 64000, 8, 64),
         "00 00 00 00 00 00 E0 3F  00 00 00 00 00 00 D0 BF", {16383, -8191}, nullptr},
        // (0.5, 0.25); (0x3F142528, 0xADE36F94): 9481 in single precision, 9480 in double
        {"float32 stereo", Fmt(3, 2, 8000, 64000, 8, 32),
         "00 00 00 3F 00 00 80 3E  28 25 14 3F 94 6F E3 AD", {12287, 9481}, nullptr},
        {"float64 stereo", Fmt(3, 2, 8000, 128000, 16, 64),
         "00 00 00 00 00 00 E0 3F 00 00 00 00 00 00 D0 3F", {12287}, nullptr},
        {"extensible 24-bit integer", FmtExt(1, 8000, 24, 24, 1), "FF 34 12  00 00 80", {0x1234, -32768}, "92 00"},
        {"extensible 32-bit float is read as float", FmtExt(1, 8000, 32, 32, 3), "00 00 00 3F  00 00 00 BF",
         {16383, -16383}, nullptr},
        {"12 bits in 16-bit frames read as 16", Fmt(1, 1, 8000, 16000, 2, 12), "F0 7F 10 80", {32752, -32752},
         "FF 00"},
    };
}

TEST_F(WaveFileTest, ConvertsEveryAcceptedKindToTheExactSamples)
{
    for (const ConvCase& c : ConvCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(Riff(Cat({Chunk("fmt ", c.fmt), Chunk("data", testutil::Hex(c.data))})));
        TWaveFileFormat w;
        ASSERT_TRUE(w.LoadAs(path, WaveKind::PCM16S)) << w.LastError;
        EXPECT_EQ(w.LastError, "");
        EXPECT_EQ(Samples(w.PCM16S()), c.pcm16);
        EXPECT_EQ(w.GetSampleRate(), 8000u);
        if (c.pcm8u) {
            ASSERT_TRUE(w.LoadAs(path, WaveKind::PCM8U)) << w.LastError;
            EXPECT_EQ(Output(w.PCM8U()), testutil::Hex(c.pcm8u));
        }
        // The same samples converted straight into memory.
        TWaveFileFormat direct;
        std::vector<int16_t> samples = {99};
        ASSERT_TRUE(direct.LoadSamples(path, samples)) << direct.LastError;
        EXPECT_EQ(std::vector<int>(samples.begin(), samples.end()), c.pcm16);
        EXPECT_EQ(direct.PCM16S().GetSize(), 0);
        EXPECT_TRUE(direct.Ready() & WaveDemandBit(WaveKind::PCM16S));
    }
}

// A whole file written out by hand: 16-bit mono PCM at 11025 Hz with three
// samples; the output is the data chunk byte for byte.
TEST_F(WaveFileTest, MonoSixteenBitOutputIsTheDataChunk)
{
    const Bytes file = testutil::Hex(
        "52 49 46 46 2A 00 00 00 57 41 56 45"              // RIFF, 42, WAVE
        "66 6D 74 20 10 00 00 00 01 00 01 00 11 2B 00 00"  // fmt , 16, PCM, mono, 11025
        "22 56 00 00 02 00 10 00"                          // 22050 B/s, align 2, 16 bits
        "64 61 74 61 06 00 00 00 34 12 CD AB 00 80");      // data, 6
    TWaveFileFormat w;
    ASSERT_TRUE(w.LoadAs(Write(file), WaveKind::PCM16S));
    EXPECT_EQ(Output(w.PCM16S()), testutil::Hex("34 12 CD AB 00 80"));
    EXPECT_EQ(w.GetSampleRate(), 11025u);
    EXPECT_EQ(w.GetBitsPerSample(), 16u);
    EXPECT_TRUE(w.IsMono());
    EXPECT_EQ(w.GetFormatName(), "PCM");
    EXPECT_EQ(w.DataSize(), 6u);
}

// Conversions go block by block; frames must come out right across every
// block boundary (a 24-bit stereo frame of 6 bytes does not divide 40960).
TEST_F(WaveFileTest, LongFilesConvertAcrossBlockBoundaries)
{
    const int frames = 20000;   // 120000 bytes: three blocks of 40956 and a rest
    Bytes data;
    std::vector<int> expected;
    for (int i = 0; i < frames; ++i) {
        const int l = (i * 7) % 65536 - 32768;
        const int r = (i * 13) % 65536 - 32768;
        for (int v : {l, r}) {
            data.push_back(uint8_t(i));   // low byte, dropped
            data.push_back(uint8_t(v));
            data.push_back(uint8_t(v >> 8));
        }
        expected.push_back((l + r) >> 1);
    }
    TWaveFileFormat w;
    ASSERT_TRUE(w.LoadAs(Write(Riff(Cat({Chunk("fmt ", Fmt(1, 2, 44100, 44100 * 6, 6, 24)), Chunk("data", data)}))),
                         WaveKind::PCM16S));
    EXPECT_EQ(Samples(w.PCM16S()), expected);
}

// ---- refusals ------------------------------------------------------------

struct RefusalCase {
    const char* name;
    Bytes fmt;
    const char* error;
};

TEST_F(WaveFileTest, RefusesUnsupportedFormatsWithTheirTexts)
{
    const std::vector<RefusalCase> cases = {
        {"six channels", Fmt(1, 6, 8000, 96000, 12, 16), "too many channels ( 6 )"},
        {"computed 12 bits", Fmt(1, 1, 8000, 12000, 2, 12), "not supported bit rate ( 12 )"},
        {"computed above 64 bits", Fmt(1, 1, 8000, 72000, 9, 72), "not supported bit rate ( 72 )"},
        {"computed 0 bits", Fmt(1, 1, 8000, 100, 2, 16), "not supported bit rate ( 0 )"},
        {"extensible with 20 valid bits", FmtExt(1, 8000, 24, 20, 1), "not supported wave format ( 0xFFFE )"},
        {"MS ADPCM tag", Fmt(2, 1, 8000, 4096, 256, 4), "not supported wave format ( 0x0002 )"},
        {"A-law", Fmt(6, 1, 8000, 8000, 1, 8), "not supported wave format ( 8-bit ITU-T G.711 A-law )"},
        {"u-law", Fmt(7, 1, 8000, 8000, 1, 8), "not supported wave format ( 8-bit ITU-T G.711 u-law )"},
        {"tag 259", Fmt(259, 1, 8000, 8000, 1, 8), "not supported wave format ( ADPCM )"},
        {"float 24 bits", Fmt(3, 1, 8000, 24000, 3, 24), "ConvertToPCM16S():: unsupported format : floating 24 ! "},
        {"integer 48 bits", Fmt(1, 1, 8000, 48000, 6, 48), "ConvertToPCM16S():: unsupported  wave format ! BitRate=48"},
        {"zero channels", Fmt(1, 0, 8000, 16000, 2, 16),
         "not supported wave format ( channels=0 rate=8000 block align=2 )"},
        {"zero rate", Fmt(1, 1, 0, 16000, 2, 16), "not supported wave format ( channels=1 rate=0 block align=2 )"},
        {"zero block align", Fmt(1, 1, 8000, 16000, 0, 16),
         "not supported wave format ( channels=1 rate=8000 block align=0 )"},
        // 8 x avg bytes overflows 32 bits; computed in 32 bits it would read as 0.
        {"avg bytes overflowing 32 bits when multiplied", Fmt(1, 1, 16, 0x40000000, 2, 16),
         "not supported bit rate ( 536870912 )"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveFileFormat w;
        EXPECT_FALSE(w.LoadAs(Write(Riff(Cat({Chunk("fmt ", c.fmt), Chunk("data", S16({1, 2, 3, 4, 5, 6}))}))),
                              WaveKind::PCM16S));
        EXPECT_EQ(w.LastError, c.error);
        EXPECT_EQ(w.PCM16S().GetSize(), 0);
    }
}

TEST_F(WaveFileTest, EightBitUnsignedOutputRefusesWideIntegers)
{
    TWaveFileFormat w;
    EXPECT_FALSE(w.LoadAs(Write(Riff(Cat({Chunk("fmt ", Fmt(1, 1, 8000, 48000, 6, 48)), Chunk("data", Bytes(12, 1))}))),
                          WaveKind::PCM8U));
    EXPECT_EQ(w.LastError, "ConvertToPCM8U():: format \"PCM\" is not ready !");
}

TEST_F(WaveFileTest, OutputsThatCannotBeMadeRaise)
{
    const std::string pcm = Write(Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", S16({1}))})), "pcm.wav");
    const std::string flt = Write(Riff(Cat({Chunk("fmt ", Fmt(3, 1, 8000, 32000, 4, 32)), Chunk("data", U32(0))})),
                                  "float.wav");
    struct Case {
        std::string path;
        int index;
        const char* text;
    };
    const std::vector<Case> cases = {
        {pcm, WaveKind::PCM8S, "ConvertToPcmS8() not ready "},
        {pcm, WaveKind::PCM16U, "Convert_PCM_PcmU16() not ready !"},
        {flt, WaveKind::PCM16U, "Convert_FLOAT_PcmU16() not ready !"},
        {flt, WaveKind::PCM8U, "Convert_FLOAT_PcmU8() not ready !"},
        {pcm, 4, "TWaveFileFormat no demand !"},
        {pcm, -1, "TWaveFileFormat no demand !"},
        // No demand raises before the file is looked at.
        {(dir_ / "missing.wav").string(), 7, "TWaveFileFormat no demand !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TWaveFileFormat w;
        try {
            w.LoadAs(c.path, c.index);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.text);
        }
    }
}

TEST_F(WaveFileTest, MissingOrUnopenableFilesAnswerFalse)
{
    TWaveFileFormat w;
    EXPECT_FALSE(w.LoadAs((dir_ / "missing.wav").string(), WaveKind::PCM16S));
    EXPECT_EQ(w.LastError, "");
    EXPECT_EQ(w.Path(), (dir_ / "missing.wav").string());
    EXPECT_FALSE(w.LoadAs(dir_.str(), WaveKind::PCM16S));   // a folder is no file
    EXPECT_EQ(w.LastError, "");
}

// ---- chunk walk ------------------------------------------------------------

struct WalkCase {
    const char* name;
    Bytes file;
    bool ok;
    const char* error;
    const char* warning;
    std::vector<int> samples;
};

std::vector<WalkCase> WalkCases()
{
    const Bytes fmt = Chunk("fmt ", Fmt16Mono());
    const Bytes data = Chunk("data", S16({100, -100}));
    const Bytes junk = Chunk("junk", Bytes(6, 0xEE));
    const Bytes info = Chunk("LIST", Cat({Id("INFO"), Chunk("ISFT", Bytes{'L', 'a', 'v', 'f', 0})}));
    return {
        {"unknown chunk right behind the form type", Riff(Cat({junk, fmt, data})), false,
         "[E537]  Ofs=0x0000000C not supported chunk type : junk",
         "[E537]  Ofs=0x0000000C not supported chunk type : junk", {}},
        {"unknown chunk after the data", Riff(Cat({fmt, data, junk})), true, "",
         "[E537]  Ofs=0x00000030 not supported chunk type : junk", {100, -100}},
        {"fact and INFO list before the data", Riff(Cat({fmt, Chunk("fact", U32(2)), info, data})), true, "", "",
         {100, -100}},
        {"odd-sized chunk with its pad byte", Riff(Cat({Chunk("fact", Bytes{1, 2, 3}), fmt, data})), true, "", "",
         {100, -100}},
        {"id3 tag after the data is skipped", Riff(Cat({fmt, data, Chunk("id3 ", Bytes(10, 0x49)), junk})), true, "",
         "[E537]  Ofs=0x00000042 not supported chunk type : junk", {100, -100}},
        {"list of another type is walked as wave chunks", Riff(Cat({Chunk("LIST", Cat({Id("wavl"), fmt, data}))})),
         true, "", "", {100, -100}},
        {"a later data chunk replaces the first", Riff(Cat({fmt, data, Chunk("data", S16({7}))})), true, "", "", {7}},
        {"no data chunk", Riff(fmt), false, "no data chunk found !", "", {}},
        {"empty file", Bytes(), false, "no data chunk found !", "", {}},
        {"not a RIFF file", Cat({Id("RIFX"), U32(4), Id("WAVE")}), false, "Unknown file format !", "", {}},
        {"bytes after the RIFF chunk", Cat({Riff(Cat({fmt, data})), Bytes{'x', 'y', 'z'}}), true,
         "Unknown file format !", "", {100, -100}},
        {"RIFF size past the end of the file",
         Cat({Id("RIFF"), U32(0x7FFFFFF0), Id("WAVE"), fmt, data}), true, "", "", {100, -100}},
        {"data chunk cut short by the file's end: whole frames only",
         Cat({Id("RIFF"), U32(1000), Id("WAVE"), fmt, Id("data"), U32(100), S16({5, 6, 7}), Bytes{9}}), true, "", "",
         {5, 6, 7}},
        {"data before any format chunk", Riff(Cat({data, fmt})), false, "not supported wave format ( 0x0000 )", "",
         {}},
        {"format chunk shorter than its fields", Riff(Cat({Chunk("fmt ", Bytes{1, 0, 1, 0}), data})), false,
         "not supported wave format ( channels=1 rate=0 block align=0 )", "", {}},
        {"chunk sizes past the end of a list",
         Riff(Cat({fmt, Chunk("LIST", Cat({Id("INFO"), Id("ISFT"), U32(0xFFFFFFF0)})), data})), false,
         "no data chunk found !", "", {}},
    };
}

TEST_F(WaveFileTest, WalksTheChunksOfAWaveForm)
{
    for (const WalkCase& c : WalkCases()) {
        SCOPED_TRACE(c.name);
        TWaveFileFormat w;
        EXPECT_EQ(w.LoadAs(Write(c.file), WaveKind::PCM16S), c.ok);
        EXPECT_EQ(w.LastError, c.error);
        EXPECT_EQ(w.Warning(), c.warning);
        EXPECT_EQ(Samples(w.PCM16S()), c.samples);
    }
}

TEST_F(WaveFileTest, DeeplyNestedContainersAreRefusedWithoutExhaustingTheStack)
{
    // 200000 nested RIFF headers, each claiming the rest of the file.
    const int depth = 200000;
    Bytes file;
    file.reserve(size_t(depth) * 8);
    for (int i = 0; i < depth; ++i) {
        const uint32_t size = uint32_t((depth - i - 1) * 8);
        file.insert(file.end(), {'R', 'I', 'F', 'F', uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                                 uint8_t(size >> 24)});
    }
    TWaveFileFormat w;
    EXPECT_FALSE(w.LoadAs(Write(file), WaveKind::PCM16S));
    EXPECT_EQ(w.LastError, "Unknown file format !");
}

TEST_F(WaveFileTest, CuePointsAndLabelsBecomeMarks)
{
    auto cue = [](uint32_t name, const char* chunk, uint32_t offset) {
        return Cat({U32(name), U32(0), Id(chunk), U32(0), U32(0), U32(offset)});
    };
    const Bytes cueChunk = Chunk("cue ", Cat({U32(2), cue(1, "data", 10), cue(2, "data", 20)}));
    const Bytes labels = Chunk("LIST", Cat({Id("adtl"), Chunk("labl", Cat({U32(2), Bytes{'e', 'n', 'd', 0}})),
                                            Chunk("note", Bytes{'x', 0}),
                                            Chunk("labl", Cat({U32(9), Bytes{'l', 'o', 'n', 'e', 0}}))}));
    TWaveFileFormat w;
    ASSERT_TRUE(w.LoadAs(Write(Riff(Cat({Chunk("fmt ", Fmt16Mono()), cueChunk, labels, Chunk("data", S16({1}))}))),
                         WaveKind::PCM16S))
        << w.LastError;
    const uint32_t dataWord = 0x61746164;   // "data" read as a little-endian number
    const auto& m = w.Marks();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].id, 1u);
    EXPECT_EQ(m[0].chunkWord, dataWord);
    EXPECT_EQ(m[0].sampleOffset, 10u);
    EXPECT_EQ(m[0].label, "");
    EXPECT_EQ(m[1].id, 2u);
    EXPECT_EQ(m[1].sampleOffset, 20u);
    EXPECT_EQ(m[1].label, "end");
    EXPECT_EQ(m[2].id, 9u);
    EXPECT_EQ(m[2].chunkWord, 0u);
    EXPECT_EQ(m[2].label, "lone");
    EXPECT_EQ(Samples(w.PCM16S()), std::vector<int>{1});
}

// Cue and label chunks whose counts and sizes promise more than they hold are
// read only as far as their own bytes go.
TEST_F(WaveFileTest, DamagedCueAndLabelChunksStayInsideThemselves)
{
    const Bytes fmt = Chunk("fmt ", Fmt16Mono());
    const Bytes data = Chunk("data", S16({3}));
    struct Case {
        const char* name;
        Bytes chunk;
        size_t marks;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"cue count far above the chunk", Chunk("cue ", Cat({U32(0xFFFFFFFF), Bytes(24, 0)})), 1, ""},
        {"cue chunk smaller than its count", Chunk("cue ", Bytes{5, 0}), 0, ""},
        // The label's text would run into the data chunk: it is cut at the end of its chunk.
        {"label without terminator", Chunk("LIST", Cat({Id("adtl"), Chunk("labl", Cat({U32(4), Id("abcd")}))})), 1,
         "abcd"},
        {"label chunk too small for its id", Chunk("LIST", Cat({Id("adtl"), Chunk("labl", Bytes{4, 0})})), 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveFileFormat w;
        EXPECT_TRUE(w.LoadAs(Write(Riff(Cat({fmt, c.chunk, data}))), WaveKind::PCM16S)) << w.LastError;
        ASSERT_EQ(w.Marks().size(), c.marks);
        if (c.marks) {
            EXPECT_EQ(w.Marks()[0].label, c.label);
        }
        EXPECT_EQ(Samples(w.PCM16S()), std::vector<int>{3});
    }
}

// ---- writing ---------------------------------------------------------------

TEST_F(WaveFileTest, SavesACanonicalMonoSixteenBitImage)
{
    Bytes samples;
    for (int i = 0; i < 1000; ++i) {
        Bytes s = U16(uint16_t(i * 31 - 15000));
        samples.insert(samples.end(), s.begin(), s.end());
    }
    // Loaded from stereo 16-bit at 8000 Hz (L = R), so the image shows the
    // conversion, not a copy of the input header.
    Bytes stereo;
    for (size_t i = 0; i < samples.size(); i += 2)
        stereo.insert(stereo.end(), {samples[i], samples[i + 1], samples[i], samples[i + 1]});
    TWaveFileFormat w;
    ASSERT_TRUE(w.LoadAs(Write(Riff(Cat({Chunk("fmt ", Fmt(1, 2, 8000, 32000, 4, 16)), Chunk("data", stereo)}))),
                         WaveKind::PCM16S));

    TMemoryStream image;
    image.Write("old contents", 12);
    EXPECT_TRUE(w.SaveToStream(&image));
    const Bytes header = testutil::Hex(
        "52 49 46 46 F4 07 00 00 57 41 56 45"              // RIFF, 2036, WAVE
        "66 6D 74 20 10 00 00 00 01 00 01 00 40 1F 00 00"  // fmt , 16, PCM, mono, 8000
        "80 3E 00 00 02 00 10 00"                          // 16000 B/s, align 2, 16 bits
        "64 61 74 61 D0 07 00 00");                        // data, 2000
    const Bytes& got = image.Bytes();
    ASSERT_EQ(got.size(), 2044u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 44), header);
    EXPECT_EQ(Bytes(got.begin() + 44, got.end()), samples);

    const std::string out = (dir_ / "out.wav").string();
    testutil::WriteBytes(out, Bytes(5000, 0xAA));   // truncated, not overwritten in place
    ASSERT_TRUE(w.SaveToFile(out)) << w.LastError;
    EXPECT_EQ(testutil::ReadBytes(out), got);

    TWaveFileFormat again;
    ASSERT_TRUE(again.LoadAs(out, WaveKind::PCM16S));
    EXPECT_EQ(Output(again.PCM16S()), samples);
    EXPECT_EQ(again.GetSampleRate(), 8000u);
}

TEST_F(WaveFileTest, SaveToFileReportsAFileThatCannotBeCreated)
{
    TWaveFileFormat w;
    ASSERT_TRUE(w.LoadAs(Write(Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", S16({1}))}))), WaveKind::PCM16S));
    const std::string bad = (dir_ / "no-such-folder" / "out.wav").string();
    EXPECT_FALSE(w.SaveToFile(bad));
    EXPECT_NE(w.LastError.find(bad), std::string::npos) << w.LastError;
}

} // namespace

namespace {

// After a load the reader keeps the converted samples and the private copy of
// the file on disk, but no longer the file's bytes in memory: a long clip
// would otherwise be held twice. The chunks after the data chunk are still
// read, and a data chunk longer than the file gives what the file holds.
TEST_F(WaveFileTest, LoadKeepsTheSamplesAndThePrivateCopyButNotTheFileBytes)
{
    const int frames = 30000; // 60000 bytes: more than one conversion block
    Bytes data;
    std::vector<int> samples;
    for (int i = 0; i < frames; ++i) {
        const int16_t v = static_cast<int16_t>((i * 37) % 65536 - 32768);
        data.push_back(uint8_t(v));
        data.push_back(uint8_t(v >> 8));
        samples.push_back(v);
    }
    const Bytes cue = Cat({U32(1), U32(7), U32(0), Id("data"), U32(0), U32(0), U32(123)});
    struct Case {
        const char* name;
        Bytes file;
        size_t samples;
        size_t marks;
    };
    const Case cases[] = {
        {"data, then a cue chunk", Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", data), Chunk("cue ", cue)})),
         samples.size(), 1},
        {"data chunk longer than the file",
         Cat({Id("RIFF"), U32(uint32_t(4 + 24 + 8 + data.size() + 1000)), Id("WAVE"), Chunk("fmt ", Fmt16Mono()),
              Id("data"), U32(uint32_t(data.size()) + 1000), data}),
         samples.size(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy;
        {
            TWaveFileFormat w;
            ASSERT_TRUE(w.LoadAs(Write(c.file), WaveKind::PCM16S)) << w.LastError;
            EXPECT_EQ(Samples(w.PCM16S()), std::vector<int>(samples.begin(), samples.begin() + c.samples));
            EXPECT_EQ(w.PCM16S().GetSize(), int64_t(2 * c.samples));
            ASSERT_EQ(w.Marks().size(), c.marks);
            if (c.marks) {
                EXPECT_EQ(w.Marks()[0].sampleOffset, 123u);
            }
            EXPECT_FALSE(w.Source().IsOpen());
            copy = w.Source().GetTmpPath();
            EXPECT_FALSE(copy.empty());
            EXPECT_TRUE(std::filesystem::exists(copy)) << copy;
        }
        EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
    }
}

// A file that already is the canonical image of its samples stands for the
// image: its private copy gets a second name instead of being written again.
// Any other file, even one with the same samples, does not.
TEST_F(WaveFileTest, OnlyACanonicalFileLendsItsPrivateCopyAsTheImage)
{
    const Bytes samples = S16({1, -2, 300, -32768, 32767});
    const Bytes canonical = testutil::Hex(
        "52 49 46 46 2E 00 00 00 57 41 56 45"              // RIFF, 46, WAVE
        "66 6D 74 20 10 00 00 00 01 00 01 00 40 1F 00 00"  // fmt , 16, PCM, mono, 8000
        "80 3E 00 00 02 00 10 00"                          // 16000 B/s, align 2, 16 bits
        "64 61 74 61 0A 00 00 00");                        // data, 10
    Bytes riffSizeOff = Cat({canonical, samples});
    riffSizeOff[4] = 0x30;
    Bytes oddAverage = Cat({canonical, samples});
    oddAverage[28] = 0x81;   // 16001 bytes a second: still read as 16-bit
    struct Case {
        const char* name;
        Bytes file;
        bool lends;
    };
    const Case cases[] = {
        {"canonical", Cat({canonical, samples}), true},
        {"a cue chunk after the samples", Cat({Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", samples),
                                                         Chunk("cue ", U32(0))}))}),
         false},
        {"a list before the samples",
         Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("LIST", Cat({Id("INFO"), Chunk("ISFT", Id("tool"))})),
                   Chunk("data", samples)})),
         false},
        {"an 18-byte format chunk", Riff(Cat({Chunk("fmt ", Cat({Fmt16Mono(), U16(0)})), Chunk("data", samples)})),
         false},
        {"a RIFF size that is not the file's", riffSizeOff, false},
        {"an average rate that is not twice the rate", oddAverage, false},
        {"a byte after the samples", Cat({canonical, samples, Bytes{0}}), false},
        {"stereo", Riff(Cat({Chunk("fmt ", Fmt(1, 2, 8000, 32000, 4, 16)), Chunk("data", Cat({samples, samples}))})),
         false},
    };
    const std::string image = (dir_ / "image.wav").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(image);
        TWaveFileFormat w;
        ASSERT_TRUE(w.LoadAs(Write(c.file), WaveKind::PCM16S)) << w.LastError;
        EXPECT_EQ(w.LinkImage(image), c.lends);
        if (!c.lends) {
            EXPECT_FALSE(std::filesystem::exists(image));
            continue;
        }
        EXPECT_TRUE(std::filesystem::equivalent(image, w.Source().GetTmpPath()));
        EXPECT_EQ(testutil::ReadBytes(image), Cat({canonical, samples}));
        // What SaveToFile writes is the same.
        const std::string saved = (dir_ / "saved.wav").string();
        ASSERT_TRUE(w.SaveToFile(saved));
        EXPECT_EQ(testutil::ReadBytes(saved), testutil::ReadBytes(image));
    }
    TWaveFileFormat never;
    EXPECT_FALSE(never.LinkImage(image));
}

// Mono 16-bit samples come out of the file's own bytes once the walk is
// over: a later data chunk still replaces them, and a conversion that
// raises afterwards still leaves them in the output.
TEST_F(WaveFileTest, MonoSixteenBitSamplesFollowTheLastDataChunkAndSurviveARaise)
{
    const Bytes first = S16({1, 2, 3});
    const Bytes second = S16({-7, 8});
    const Bytes stereo = S16({100, 300, -5, -6});
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> samples;
    };
    const Case cases[] = {
        {"two data chunks", Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", first), Chunk("data", second)})),
         {-7, 8}},
        {"mono, then a stereo format and its data",
         Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", first), Chunk("fmt ", Fmt(1, 2, 8000, 32000, 4, 16)),
                   Chunk("data", stereo)})),
         {200, -6}},
        {"stereo, then a mono format and its data",
         Riff(Cat({Chunk("fmt ", Fmt(1, 2, 8000, 32000, 4, 16)), Chunk("data", stereo), Chunk("fmt ", Fmt16Mono()),
                   Chunk("data", second)})),
         {-7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TWaveFileFormat w;
        ASSERT_TRUE(w.LoadAs(Write(c.file), WaveKind::PCM16S)) << w.LastError;
        EXPECT_EQ(Samples(w.PCM16S()), c.samples);
        EXPECT_FALSE(w.LinkImage((dir_ / "image.wav").string()));
    }

    TWaveFileFormat w;
    w.Demand = WaveDemandBit(WaveKind::PCM16S) | WaveDemandBit(WaveKind::PCM8S);
    EXPECT_THROW(w.LoadFromFile(Write(Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", first)})))), Exception);
    EXPECT_EQ(Samples(w.PCM16S()), (std::vector<int>{1, 2, 3}));
}

// A work file is loaded from the bytes its writer holds, exactly as a load
// of the file would, with its private copy sharing the file.
TEST_F(WaveFileTest, AWorkFileLoadsFromTheBytesItsWriterHolds)
{
    const Bytes file = Riff(Cat({Chunk("fmt ", Fmt16Mono()), Chunk("data", S16({5, -5, 6})), Chunk("cue ", U32(0))}));
    const std::string path = Write(file, "work.wav");
    TWaveFileFormat w;
    ASSERT_TRUE(w.LoadWorkFile(path, WaveKind::PCM16S, Bytes(file)));
    EXPECT_EQ(w.Path(), path);
    EXPECT_EQ(Samples(w.PCM16S()), (std::vector<int>{5, -5, 6}));
    EXPECT_EQ(w.GetSampleRate(), 8000u);
    EXPECT_TRUE(std::filesystem::equivalent(path, w.Source().GetTmpPath()));

    TWaveFileFormat missing;
    EXPECT_FALSE(missing.LoadWorkFile((dir_ / "gone.wav").string(), WaveKind::PCM16S, Bytes(file)));
    EXPECT_TRUE(missing.LastError.empty());
}

} // namespace
