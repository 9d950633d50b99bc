// Writes the seed corpus of every fuzz target into <folder>/<reader>/ with
// the program's own writers, so the seeds are files the program really makes
// and reads. The few kinds of input it never writes itself (other WAV
// layouts, a tree with a byte block) are put together here byte by byte.
//
//   kl63_make_corpus <corpus folder>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/encoder_ad4.h"
#include "audio/encoder_ad5.h"
#include "audio/encoder_ad6.h"
#include "audio/encoder_ad8.h"
#include "audio/encoder_pcm10.h"
#include "audio/encoder_pcm12.h"
#include "audio/encoder_pcm8.h"
#include "audio/wavefileformat.h"
#include "base/cfgprofile.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/qmemdisk.h"
#include "base/textutil.h"
#include "base/treestream.h"
#include "fuzzapp.h"
#include "modes/modesource.h"
#include "modes/projectfile.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace fs = std::filesystem;

namespace {

fs::path gOut;

void Check(bool ok, const std::string& what) {
    if (!ok) throw Exception("cannot write " + what);
}

fs::path Folder(const char* reader) {
    fs::path p = gOut / reader;
    fs::create_directories(p);
    return p;
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(static_cast<bool>(out), p.string());
}

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Le(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// ---- tree files -------------------------------------------------------------

void TreeSeeds() {
    const fs::path dir = Folder("treestream");
    TTreeStream empty;
    Check(empty.SaveToFile((dir / "empty_root.tree").string()), "empty_root.tree");

    TTreeStream root;
    root.SetName("ostrelinc Project File");
    root.SetString("kL63.V1/Tools/Version", "1.1.0.0");
    root.SetString("kL63.V1/Body", "kL63M2");
    root.SetInt("kL63.V1/Options/Debounce", 2);
    root.SetInt("kL63.V1/Options/Unset", TTreeStream::UnsetValue);
    root.SetInt("kL63.V1/Options/Negative", -7);
    root.SetString("kL63.V1/SectTab/Item1/Path", std::string(300, 'w') + ".wav"); // long text form
    root.SetString("kL63.V1/SectTab/Item1/Name", "");
    root.SetString("kL63.V1/TgTab/TG1/Group1/Step1/Sect", "V1");
    root.FindOrCreate("kL63.V1/TgTab/TG1/Group1")->AddChild(std::string(270, 'n')); // long name
    Check(root.SaveToFile((dir / "project_like.tree").string()), "project_like.tree");

    // A byte block only comes from a file; it must survive a load and save.
    std::string bytes("TPF0\x0BTTreeStream\x01/\x06\x05v 1.2");
    bytes += '\x07';
    bytes += "\x0FItems.ByteBlock";
    bytes += '\x11';
    Le(bytes, 3, 4);
    bytes += "abc";
    bytes += '\x12';
    bytes += "\x0DItems.Strings";
    bytes += '\x01';
    bytes += "\x06\x01" "a";
    bytes += '\x04';
    Le(bytes, 5, 4);
    bytes += '\x02';
    bytes += '\x00';
    std::istringstream in(bytes);
    TTreeStream withBlock;
    TTreeStream::LoadFromStream(&withBlock, in);
    Check(withBlock.SaveToFile((dir / "byte_block.tree").string()), "byte_block.tree");
}

// ---- CSV and message map ------------------------------------------------------

void CsvSeeds() {
    const fs::path dir = Folder("csvprofile");
    const std::string table = ReadBytes(fs::path(KL63_SOURCE_DIR) / "data" / "msgmap.csv");
    Check(!table.empty(), "msgmap.csv (not found)");
    WriteBytes(dir / "msgmap.csv", table);
    textutil::WriteTextFileLines((dir / "quoted.csv").string(),
                                 {"id,ostrelinc,corvex", "a,\"x, y\",\"say \"\"hi\"\"\"", "\"b\",,", "c,1,2"});
    WriteBytes(dir / "bom_cr.csv", "\xEF\xBB\xBFid,text\rk,v\rk2,\"\"\r");
}

void MsgMapSeeds() {
    const fs::path dir = Folder("msgmap");
    const std::string table = ReadBytes(fs::path(KL63_SOURCE_DIR) / "data" / "msgmap.csv");
    // Scrambling is its own inverse: the key block, then each text byte XOR
    // the key byte at its place modulo the block size.
    std::string key;
    for (size_t i = 0; i < TMsgMap::KeyBlockSize; ++i) key.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    std::string body;
    Check(TMsgMap::Unscramble(key + table, body), "MsgMap.bin");
    WriteBytes(dir / "MsgMap.bin", key + body);
    std::string small;
    Check(TMsgMap::Unscramble(key + "id,ostrelinc,corvex\r\napname,kL63,Q7\r\n", small), "small.bin");
    WriteBytes(dir / "small.bin", key + small);
}

// ---- UI profile -------------------------------------------------------------------

void ProfileSeeds() {
    const fs::path dir = Folder("cfgprofile");
    TCfgProfile profile;
    profile.Items["left"] = TVarItem("", 120);
    profile.Items["top"] = TVarItem("", -4);
    profile.Items["state"] = TVarItem("wsmaximized");
    profile.Items["dac"] = TVarItem("on");
    profile.Items["sectlist.col0"] = TVarItem("", 0x7FFFFFFF);
    Check(profile.Save((dir / "kL63Cfg.pro").string()), "kL63Cfg.pro");
    WriteBytes(dir / "comments.pro", "; window\r\nleft = 10 ; px\r\n[x]\r\nname=a=b\r\n=5\r\n");
}

// ---- packed container ----------------------------------------------------------------

void ContainerSeeds() {
    const fs::path dir = Folder("qmemdisk");
    const fs::path path = dir / "two_files.fdv";
    fs::remove(path);
    TQMemDisk disk;
    Check(disk.Open(path.string(), "wc"), "two_files.fdv: " + disk.LastError);
    TQMemFile* f = disk.AddFile("version.txt");
    Check(f && f->SetContent({'1', '.', '2', '\r', '\n'}), "version.txt");
    f = disk.AddFile("lib/q7/core.bin");
    Check(f && f->SetContent(std::vector<uint8_t>(37, 0xA5)), "core.bin");
    Check(disk.Close(), "two_files.fdv: " + disk.LastError);

    const fs::path emptyPath = dir / "empty.fdv";
    fs::remove(emptyPath);
    TQMemDisk none;
    Check(none.Open(emptyPath.string(), "wc"), "empty.fdv: " + none.LastError);
    Check(none.Close(), "empty.fdv: " + none.LastError);
}

// ---- WAV files --------------------------------------------------------------------------

std::string Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data,
                const std::string& extra = "", const std::string& tail = "") {
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    std::string fmt;
    Le(fmt, tag, 2);
    Le(fmt, channels, 2);
    Le(fmt, rate, 4);
    Le(fmt, rate * align, 4);
    Le(fmt, align, 2);
    Le(fmt, bits, 2);
    fmt += extra;
    std::string body = "WAVEfmt ";
    Le(body, static_cast<uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "data";
    Le(body, static_cast<uint32_t>(data.size()), 4);
    body += data;
    if (data.size() % 2) body += '\0';
    body += tail;
    std::string w = "RIFF";
    Le(w, static_cast<uint32_t>(body.size()), 4);
    return w + body;
}

void WavSeeds() {
    const fs::path dir = Folder("wavefileformat");
    std::string pcm16, pcm8, pcm24, flt;
    for (int i = 0; i < 64; ++i) {
        const double s = std::sin(i * 0.3);
        Le(pcm16, static_cast<uint16_t>(static_cast<int16_t>(s * 20000)), 2);
        pcm8.push_back(static_cast<char>(128 + static_cast<int>(s * 100)));
        Le(pcm24, static_cast<uint32_t>(static_cast<int32_t>(s * 4000000)), 3);
        float f = static_cast<float>(s * 0.5);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Le(flt, u, 4);
    }
    // Our own writer's output: mono 16-bit.
    const fs::path src = dir / "src16.tmp";
    WriteBytes(src, Wav(1, 1, 8000, 16, pcm16));
    TWaveFileFormat wave;
    Check(wave.LoadAs(src.string(), WaveKind::PCM16S), "src16: " + wave.LastError);
    Check(wave.SaveToFile((dir / "mono16.wav").string()), "mono16.wav");
    fs::remove(src);

    WriteBytes(dir / "stereo8.wav", Wav(1, 2, 11025, 8, pcm8));
    WriteBytes(dir / "mono24.wav", Wav(1, 1, 16000, 24, pcm24));
    WriteBytes(dir / "float32.wav", Wav(3, 1, 22050, 32, flt, std::string(2, '\0')));
    // WAVE_FORMAT_EXTENSIBLE: size, valid bits, channel mask, PCM sub-format.
    std::string ext;
    Le(ext, 22, 2);
    Le(ext, 16, 2);
    Le(ext, 4, 4);
    ext += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    WriteBytes(dir / "extensible16.wav", Wav(0xFFFE, 1, 8000, 16, pcm16.substr(0, 40), ext));
    // A cue point and its label after the data.
    std::string cue = "cue ";
    Le(cue, 28, 4);
    Le(cue, 1, 4);
    Le(cue, 1, 4);
    Le(cue, 0, 4);
    cue += "data";
    Le(cue, 0, 4);
    Le(cue, 0, 4);
    Le(cue, 12, 4);
    std::string adtl = "adtl";
    adtl += "labl";
    Le(adtl, 10, 4);
    Le(adtl, 1, 4);
    adtl += std::string("hi\0\0\0\0", 6);
    std::string list = "LIST";
    Le(list, static_cast<uint32_t>(adtl.size()), 4);
    WriteBytes(dir / "cue_label.wav", Wav(1, 1, 8000, 16, pcm16.substr(0, 32), "", cue + list + adtl));
}

// ---- voice files ---------------------------------------------------------------------------

template <class E>
void Voice(const fs::path& dir, const std::vector<int16_t>& samples) {
    E e;
    e.InputPath = (dir / "clip.wav").string();
    e.SetSamples(samples.data(), samples.size(), 8000);
    Check(e.Encode(), "voice: " + e.LastError);
    Check(e.Save(), "voice: " + e.LastError);
}

void VoiceSeeds() {
    const fs::path dir = Folder("encoder");
    std::vector<int16_t> samples;
    for (int i = 0; i < 96; ++i) samples.push_back(static_cast<int16_t>(std::sin(i * 0.2) * 12000));
    for (int i = 0; i < 40; ++i) samples.push_back(0); // a run of silence for PCM10
    for (int i = 0; i < 24; ++i) samples.push_back(static_cast<int16_t>(i * 900 - 9000));
    Voice<TEncoder_AD4>(dir, samples);
    Voice<TEncoder_AD5>(dir, samples);
    Voice<TEncoder_AD6>(dir, samples);
    Voice<TEncoder_AD8>(dir, samples);
    Voice<TEncoder_PCM8>(dir, samples);
    Voice<TEncoder_PCM10>(dir, samples);
    Voice<TEncoder_PCM12>(dir, samples);
}

// ---- resampler output ---------------------------------------------------------------------------

// The resampler's packing: a key block whose first byte places a 1024-byte
// key inside it, then the WAV with byte i XORed with key byte i mod 1024.
std::string Pack(const std::string& wav, uint8_t offset) {
    std::string block(TSect::KeyBlockSize, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    block[0] = static_cast<char>(offset);
    std::string out = block;
    for (size_t i = 0; i < wav.size(); ++i) out.push_back(static_cast<char>(wav[i] ^ block[offset + i % TSect::KeySize]));
    return out;
}

void SectionSeeds() {
    const fs::path dir = Folder("section");
    WriteBytes(dir / "W00000001.bin", Pack(ReadBytes(gOut / "wavefileformat" / "mono16.wav"), 0x40));
    WriteBytes(dir / "W00000002.bin", Pack(ReadBytes(gOut / "wavefileformat" / "stereo8.wav"), 0xFF));
}

// ---- project files ------------------------------------------------------------------------------

// A project with silences only (sections with sound need their WAV files
// beside the project), changed pins and options, and steps in groups of
// every trigger.
void SaveProject(const fs::path& path, int mode, int io) {
    SectTab.Clear();
    TriggerTab.Clear();
    Project.ResetDefaults();
    Project.SetPartNo(io == 8 ? "Q7TR42K" : "Q7TR4HK");
    Project.SetBody(io == 8 ? "kL63M1 - 16 Pin" : "kL63M1 - 8 Pin");
    PlayMode = mode;
    CurrentModeSrc = GetModeSrc(mode);
    Check(CurrentModeSrc != nullptr, path.string() + ": no mode source");
    CurrentModeSrc->BuildIoCfgGrid();
    CurrentCoder = GetModeCoder(mode);
    Check(CurrentCoder != nullptr, path.string() + ": no coder");
    TriggerTab.SetMode(mode);
    TriggerTab.InitGroups(mode);
    Check(SectTab.AddSection(stMute, "", slOTP, 0, 250) != nullptr, path.string() + ": " + SectTab.LastError);
    Check(SectTab.AddSection(stMute, "", slOTP, 0, 1500) != nullptr, path.string() + ": " + SectTab.LastError);
    if (mode == pmKey) CurrentModeSrc->SetSKeyCfg(io == 8 ? 3 : 1);
    if (mode == pmMatrix) CurrentModeSrc->SetMKeyCfg(1);
    TriggerTab.InitGroups(mode);
    for (TPinCfg& pin : CurrentModeSrc->Pins) {
        TPinOption& pull = pin.Options["PullHR"];
        if (!pull.lock) pull.value ^= 1;
    }
    TQxOptions& o = CurrentCoder->Options;
    o.DebounceTime = 32;
    o.VolLevels = 8;
    o.VolDefault = 5;
    o.Pop = 1;
    o.AmpVolume = "3";
    o.Lvr = "2.4V";
    for (int t = 0; t < TriggerTab.GetCount(); ++t) {
        TTrigger* trigger = TriggerTab.GetTrigger(t);
        if (trigger->GetGroupCount() == 0) trigger->AddGroup()->SwIdx = 1;
        TGroupQ7* group = trigger->GetGroup(0);
        group->SetEdge(t % 2);
        group->ClearSteps();
        for (int s = 0; s < 2; ++s) {
            TStep* step = group->AddStep();
            step->Section = SectTab.GetSection((t + s) % 2);
            step->OE = 0xFFFF ^ (s << t % 8);
        }
    }
    Check(ProjectFile.Save(path.string()), path.string() + ": " + ProjectFile.LastError);
}

void ProjectSeeds() {
    const fs::path dir = Folder("projectfile");
    const fs::path app = fs::temp_directory_path() / ("kl63corpus." + std::to_string(::getpid()));
    fuzzapp::Start(app);
    SaveProject(dir / "key_4io.kl63", pmKey, 4);
    SaveProject(dir / "h1w_8io.kl63", pmH1W, 8);
    SaveProject(dir / "matrix_8io.kl63", pmMatrix, 8);
    SaveProject(dir / "sbt_4io.kl63", pmSBT, 4);
    SaveProject(dir / "mp3_8io.kl63", pmMP3, 8);
    SectTab.Clear();
    TriggerTab.Clear();
    fs::remove_all(app);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    gOut = argv[1];
    try {
        TreeSeeds();
        CsvSeeds();
        MsgMapSeeds();
        ProfileSeeds();
        ContainerSeeds();
        WavSeeds();
        VoiceSeeds();
        SectionSeeds();
        ProjectSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
