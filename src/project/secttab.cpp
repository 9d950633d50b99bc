#include "project/secttab.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/textutil.h"
#include "base/treestream.h"
#include "base/utilities.h"
#include "project/awproject.h"

namespace fs = std::filesystem;

TSectTab SectTab;

namespace {

std::string FileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Removes a file or a link; a folder (empty or not) or a pipe at the name
// is not ours to remove, and a write to the name then says what it is.
void RemoveFile(const std::string& path) {
    struct stat st {};
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(path.c_str());
}

void PutU32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

const char* LowerCodecWord(TSectType codec) {
    switch (codec) {
    case stAD4: return "ad4";
    case stAD5: return "ad5";
    case stAD6: return "ad6";
    case stAD8: return "ad8";
    case stPCM8: return "pcm8";
    case stPCM10: return "pcm10";
    case stPCM12: return "pcm12";
    case stWave: return "wave";
    default: return nullptr;
    }
}

int FillCodecList(const std::vector<std::unique_ptr<TSect>>& sections, SList* list, bool flashOnly) {
    list->Clear();
    for (const auto& s : sections) {
        if (s->Codec == stMute) continue;
        if (flashOnly && s->Location != slFlash) continue;
        const char* word = LowerCodecWord(s->Codec);
        if (word && list->IndexOf(word) < 0) list->Add(word);
    }
    return list->GetCount();
}

} // namespace

TSectTab::TSectTab() = default;
TSectTab::~TSectTab() { Clear(); }

AnsiString TSectTab::CodecWord(TSectType codec) {
    switch (codec) {
    case stAD4: return "AD4";
    case stAD5: return "AD5";
    case stAD6: return "AD6";
    case stAD8: return "AD8";
    case stPCM8: return "PCM8";
    case stPCM10: return "PCM10";
    case stPCM12: return "PCM12";
    case stWave: return "WAVE";
    default: throw Exception(" TSectTab::ExportQxCode(411) not ready !");
    }
}

TSect* TSectTab::AddSection(TSectType codec, const UnicodeString& path, TSectLocation location, int rate, int ms) {
    // A project with more sections could be saved but never opened again.
    if (GetCount() >= MaxSections) {
        LastError = (codec == stMute ? AnsiString("the silence") : FileNameOf(path)) + " : the project already holds " +
                    std::to_string(MaxSections) + " sections, the most it can hold";
        return nullptr;
    }
    const int found = codec == stMute ? FindMute(ms) : FindByFile(path, codec);
    if (found >= 0) {
        LastError = "Section( " + Sections[found]->GetName() + " ) already exists !";
        return nullptr;
    }

    Sections.push_back(std::make_unique<TSect>());
    TSect* sect = Sections.back().get();
    sect->SetCodec(codec);
    sect->MuteMs = ms;
    const bool loaded = codec == stMute || sect->LoadFile(path);
    sect->Number = IndexOf(sect);
    sect->Location = location;
    if (codec == stMute) return sect;

    if (!loaded) {
        // A missing file keeps its own text; a refused one names the file.
        LastError = FileExists(path) ? FileNameOf(path) + " : " + sect->LastError : sect->LastError;
        Log.Add(LastError);
        DeleteSection(sect);
        return nullptr;
    }

    if (rate <= 0) rate = TSect::NearestPlayRate(static_cast<int>(sect->SourceWave.GetSampleRate()));
    if (!sect->SetPlayRate(rate)) {
        // A clip that its play rate leaves without samples is refused as an
        // empty one: it would build into nothing but an error.
        if (sect->LastError == EmptyClipText) {
            LastError = FileNameOf(path) + " : " + sect->LastError;
            Log.Add(LastError);
            DeleteSection(sect);
            return nullptr;
        }
        // A lock's refusal says nothing of the clip: it names it.
        Log.Add(sect->LockRefused() ? FileNameOf(path) + " : " + sect->LastError : sect->LastError);
    }
    sect->UpdateSize();
    return sect;
}

bool TSectTab::ReplaceFile(TSect* sect, const UnicodeString& path) {
    if (IndexOf(sect) < 0) {
        LastError = "file not found : " + path;
        return false;
    }
    if (textutil::SameText(path, sect->SourcePath)) return true;
    if (FindByFile(path, sect->Codec) >= 0) {
        LastError = "file already exists : " + path;
        return false;
    }
    // The new clip is made ready on a section of its own and only then
    // handed over whole: a refused file, or one that cannot be brought to its
    // play rate, leaves the section exactly as it was, even when its own
    // file has since moved and could not be read again.
    TSect trial;
    trial.SetCodec(sect->Codec);
    trial.MuteMs = sect->MuteMs;
    trial.Location = sect->Location;
    if (!trial.LoadFile(path)) {
        LastError = FileExists(path) ? FileNameOf(path) + " : " + trial.LastError : trial.LastError;
        return false;
    }
    if (!trial.SetPlayRate(TSect::NearestPlayRate(static_cast<int>(trial.SourceWave.GetSampleRate())))) {
        LastError = trial.LastError == EmptyClipText ? FileNameOf(path) + " : " + trial.LastError : trial.LastError;
        return false;
    }
    trial.UpdateSize();
    // The previous clip and its work file go with the trial section.
    sect->SwapClip(trial);
    sect->LastError.clear();
    return true;
}

int TSectTab::FindByFile(const UnicodeString& path, TSectType codec) {
    (void)codec; // the file name alone decides
    const std::string name = FileNameOf(path);
    if (LoadNames_) {
        const auto it = LoadNames_->find(textutil::LowerCase(name));
        return it == LoadNames_->end() ? -1 : it->second;
    }
    for (size_t i = 0; i < Sections.size(); ++i)
        if (textutil::SameText(Sections[i]->GetName(), name)) return static_cast<int>(i);
    return -1;
}

int TSectTab::FindMute(int ms) const {
    for (size_t i = 0; i < Sections.size(); ++i)
        if (Sections[i]->Codec == stMute && Sections[i]->MuteMs == ms) return static_cast<int>(i);
    return -1;
}

int TSectTab::IndexOf(const TSect* sect) const {
    for (size_t i = 0; i < Sections.size(); ++i)
        if (Sections[i].get() == sect) return static_cast<int>(i);
    return -1;
}

TSect* TSectTab::GetSection(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Sections[index].get();
}

void TSectTab::ForgetFlashSection(const TSect* sect) {
    FlashSections.erase(std::remove(FlashSections.begin(), FlashSections.end(), sect), FlashSections.end());
}

void TSectTab::DeleteSection(TSect* sect) {
    const int i = IndexOf(sect);
    if (i < 0) return;
    ForgetFlashSection(sect);
    Sections.erase(Sections.begin() + i);
}

void TSectTab::Clear() {
    FlashSections.clear();
    Sections.clear();
}

void TSectTab::MoveSection(int from, int to) {
    if (from < 0 || from >= GetCount() || to < 0 || to >= GetCount() || from == to) return;
    std::unique_ptr<TSect> s = std::move(Sections[from]);
    Sections.erase(Sections.begin() + from);
    Sections.insert(Sections.begin() + to, std::move(s));
}

void TSectTab::ResetOrderMarks() {
    for (auto& s : Sections) s->OrderMark = -1;
}

bool TSectTab::ApplyOrder(const std::vector<TSect*>& order) {
    std::vector<int> marked;
    for (size_t i = 0; i < Sections.size(); ++i)
        if (Sections[i]->OrderMark != -1) marked.push_back(static_cast<int>(i));
    // Every listed section must be one of the marked ones, each once.
    if (order.size() != marked.size()) return false;
    for (size_t k = 0; k < order.size(); ++k) {
        const int i = IndexOf(order[k]);
        if (i < 0 || order[k]->OrderMark == -1) return false;
        if (std::find(order.begin(), order.begin() + static_cast<long>(k), order[k]) != order.begin() + static_cast<long>(k))
            return false;
    }
    for (size_t k = 0; k < order.size(); ++k) MoveSection(IndexOf(order[k]), marked[k]);
    return true;
}

int TSectTab::GetOtpSize() const {
    int sum = 0;
    for (const auto& s : Sections)
        if (s->Location != slFlash) sum += s->Size;
    return sum;
}

int TSectTab::GetFlashSize() const {
    int sum = 8;
    for (const auto& s : Sections)
        if (s->Location != slOTP) sum += 8 + s->Size;
    return sum;
}

bool TSectTab::FlashImageSize(int64_t& size) {
    // As WriteFlashImage lays it out: "QXDL", the count, one offset per
    // section, then each section's marker and voice file.
    size = 8;
    for (auto& s : Sections) {
        if (s->Codec == stMute || s->Location != slFlash) continue;
        uint64_t voice = 0;
        if (!s->MeasureEncoded(voice)) {
            LastError = s->GetName() + " : " + s->LastError;
            return false;
        }
        size += 4 + 4 + static_cast<int64_t>(voice);
    }
    return true;
}

void TSectTab::NumberFlashSections() {
    FlashSections.clear();
    int counter = 1;
    for (auto& s : Sections) {
        if (s->Codec == stMute || s->Location != slFlash) continue;
        s->FlashIndex = counter++;
        FlashSections.push_back(s.get());
    }
}

bool TSectTab::ExportQxCode(SList* lines) {
    int k = 1;
    for (auto& s : Sections) {
        if (s->Codec == stMute) continue;
        if (s->Location == slFlash) {
            s->Label = "V" + std::to_string(s->FlashIndex);
            continue;
        }
        s->Label = "V" + std::to_string(k++);
        const std::string path = s->CurrentWave ? s->CurrentWave->Path() : s->SourcePath;
        // Built by concatenation: a formatted line would cut long paths.
        lines->Add("    \"" + path + "\"," + CodecWord(s->Codec));
    }
    return true;
}

int TSectTab::GetCodecList(SList* list) const { return FillCodecList(Sections, list, false); }

int TSectTab::GetFlashCodecList(SList* list) const { return FillCodecList(Sections, list, true); }

bool TSectTab::RefreshForFolder(const AnsiString& path) {
    const std::string folder = FolderOf(path);
    std::string failures;
    for (auto& s : Sections) {
        if (s->Codec == stMute) continue;
        if (!s->ResampledPath.empty() && textutil::SameText(FolderOf(s->ResampledPath), folder)) continue;
        bool ok;
        {
            TForceResampleGuard force;
            ok = s->SetPlayRate(s->PlayRate);
        }
        if (!ok) {
            if (!failures.empty()) failures += "\n";
            failures += s->GetName() + " : " + s->LastError;
        }
    }
    if (failures.empty()) return true;
    LastError = failures;
    return false;
}

bool TSectTab::CheckFlashCodecs() {
    std::string refused;
    for (auto& s : Sections) {
        if (s->Codec == stMute || s->Location != slFlash || CodecFitsFlash(s->Codec)) continue;
        if (!refused.empty()) refused += "\n";
        refused += FlashCodecRefusal(*s, s->Codec);
    }
    if (refused.empty()) return true;
    LastError = refused;
    return false;
}

bool TSectTab::Load(TTreeStream* node) {
    Log.Clear();
    LastError.clear();
    Clear();
    if (!node) return true;

    TTreeStream* tab = node->FindChild("SectTab");
    if (!tab) tab = node->AddChild("SectTab");
    TTreeStream* files = tab->FindChild("Files");
    if (!files) return true;

    const int count = files->GetChildCount();
    if (count > MaxSections) {
        LastError = "cannot read : " + files->GetPath() + " (" + std::to_string(count) + " sections, at most " +
                    std::to_string(MaxSections) + ")";
        return false;
    }
    // Sections are only appended below, so the first of each name stays first.
    std::unordered_map<std::string, int> names;
    struct TNamesScope {
        std::unordered_map<std::string, int>*& slot;
        ~TNamesScope() { slot = nullptr; }
    } scope{LoadNames_};
    LoadNames_ = &names;
    for (int i = 1; i <= count; ++i) {
        const std::string itemName = "Item" + std::to_string(i);
        TTreeStream* item = files->FindChild(itemName);
        if (!item) continue;
        try {
            const std::string stored = item->GetString("Path");
            const std::string type = item->GetString("Type");
            const int ms = item->GetInt("ms", 0);
            const int rate = item->GetInt("PlayRate", 0);
            TSectType codec = GetCodecIndex(type);
            // A silence takes no memory of its own and has no place in the
            // window: whatever location the file gives it is ignored, on any
            // body.
            const TSectLocation location =
                codec == stMute ? slOTP : GetLocationIndex(item->GetString("Location"));
            std::string path;
            if (codec != stMute) {
                if (codec == stAD4) codec = stAD5;
                if (!IsBriskBuild && codec == stPCM8) codec = stPCM10;
                path = ExpandRelativePath(Project.FilePath, stored);
                if (!FileExists(path)) {
                    // The name after the last separator of either system: a
                    // path stored on the other system ("D:\\v\\x.wav") stays
                    // as it was written.
                    const std::string folder = FolderOf(Project.FilePath);
                    // "d:intro.wav" names a file on a drive without a folder.
                    size_t cut = path.find_last_of("/\\");
                    if (cut == std::string::npos && path.size() > 2 && path[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(path[0])))
                        cut = 1;
                    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
                    path = (folder.empty() ? std::string() : folder + "/") + name;
                }
                // Only the chip's play rates: any other rate would have the
                // resampler make a clip of that rate.
                if (rate != 0 && std::find(PlayRateTable, PlayRateTable + 8, rate) == PlayRateTable + 8) {
                    Log.Add(FileNameOf(path) + " : invalid play rate " + std::to_string(rate));
                    continue;
                }
            }
            const int before = Log.GetCount();
            if (TSect* added = AddSection(codec, path, location, rate, ms)) {
                names.emplace(textutil::LowerCase(added->GetName()), GetCount() - 1);
            } else if (Log.GetCount() == before) {
                // A refused duplicate must not let later sections move up
                // unnoticed: the steps address sections by position.
                Log.Add(LastError);
            }
        } catch (const std::exception& e) {
            Log.Add("cannot read : " + item->GetPath() + " : " + e.what());
        }
    }
    return Log.GetCount() == 0;
}

bool TSectTab::Save(TTreeStream* node) {
    TTreeStream* tab = node->FindChild("SectTab");
    if (!tab) tab = node->AddChild("SectTab");
    TTreeStream* files = tab->FindChild("Files");
    if (!files) files = tab->AddChild("Files");
    for (size_t i = 0; i < Sections.size(); ++i) {
        TSect* s = Sections[i].get();
        s->Number = static_cast<int32_t>(i);
        TTreeStream* item = files->AddChild("Item" + std::to_string(i + 1));
        item->SetString("Path", s->SourcePath.empty() ? UnicodeString() : MakeRelativePath(Project.FilePath, s->SourcePath));
        item->SetString("Type", GetCodecName(s->Codec));
        item->SetInt("ms", s->MuteMs);
        item->SetInt("PlayRate", s->PlayRate);
        item->SetString("Location", GetLocationName(s->Location));
    }
    return true;
}

bool TSectTab::WriteFlashImage(const UnicodeString& path) {
    // An image of an earlier build would not match this build's ROM.
    RemoveFile(path);
    if (Project.FlashSize == 0) return true;

    // The image is made whole in memory and then written in one go through
    // a temporary file, so a full disk never leaves a cut image behind.
    const int64_t limit = static_cast<int64_t>(Project.FlashSize) * 1024 * 1024 / 8;
    const size_t n = FlashSections.size();
    std::string image(8 + 4 * n, '\0');
    const auto tooLargeText = [limit](uint64_t size) {
        char text[128];
        std::snprintf(text, sizeof text, "file size (%llu) is larger than flash size (%lld).",
                      static_cast<unsigned long long>(size), static_cast<long long>(limit));
        return std::string(text);
    };
    std::memcpy(image.data(), "QXDL", 4);
    PutU32(image, 4, static_cast<uint32_t>(n));
    for (size_t k = 0; k < n; ++k) {
        TSect* s = FlashSections[k];
        image += "@@@@";
        PutU32(image, 8 + 4 * k, static_cast<uint32_t>(image.size()));
        if (!s->Encode()) {
            LastError = s->LastError;
            return false;
        }
        // Read back as outside input: no link, no FIFO, nothing larger than
        // the whole flash.
        std::string voice, why;
        uint64_t tooLarge = 0;
        const bool read = ReadWorkFile(s->OutputPath, static_cast<uint64_t>(limit), voice, why, &tooLarge);
        RemoveFile(s->OutputPath);
        if (!read) {
            LastError = tooLarge > 0 ? tooLargeText(image.size() + tooLarge) : why;
            return false;
        }
        image += voice;
    }

    if (static_cast<int64_t>(image.size()) > limit) {
        LastError = tooLargeText(image.size());
        return false;
    }
    UnicodeString why;
    if (const int err = WriteFileAtomically(path, image, &why, TLinkAtName::Refuse)) {
        LastError = WriteFailureText(path, err, why);
        return false;
    }
    return true;
}
