#include "modes/projectfile.h"

#include <sstream>

#include <sys/stat.h>

#include <exception>
#include <vector>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/treestream.h"
#include "base/utilities.h"
#include "kl63_version.h"
#include "modes/modesource.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/global.h"
#include "project/header.h"
#include "project/secttab.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace {

AnsiString MapText(const char* key)
{
    const auto it = MsgMap.Texts.find(key);
    return it != MsgMap.Texts.end() ? it->second : AnsiString();
}

bool IsHostMode(TPlayMode mode) { return mode >= pmH1W && mode <= pmHPC; }

// The names the normal edition writes; every edition reads them back.
AnsiString FixedModeName(TPlayMode mode)
{
    static const char* const names[] = {"Key", "1-Wire", "2-Wire", "3-Wire", "HPC", "Matrix", "SBT", "MP3"};
    return (mode >= 0 && mode <= 7) ? names[mode] : "?";
}

const char* const kInvalidFormat = " invalid project format !";

// What a load may change besides the two tables, so that a failed load can
// put it back.
struct TModelSnapshot {
    AnsiString PartNo;
    AnsiString Body;
    TIoCount IoCount = 4;
    int32_t FlashSize = 0;
    int32_t MemorySize = 0;
    int32_t FileVersion = 0;
    TPlayMode Mode = pmNone;
    TModeSrc* Source = nullptr;
    TCoder* Coder = nullptr;

    void Take()
    {
        PartNo = Project.PartNo;
        Body = Project.Body;
        IoCount = Project.IoCount;
        FlashSize = Project.FlashSize;
        MemorySize = Project.MemorySize;
        FileVersion = Project.FileVersion;
        Mode = PlayMode;
        Source = CurrentModeSrc;
        Coder = CurrentCoder;
    }
    void Restore() const
    {
        Project.PartNo = PartNo;
        Project.Body = Body;
        Project.IoCount = IoCount;
        Project.FlashSize = FlashSize;
        Project.MemorySize = MemorySize;
        Project.FileVersion = FileVersion;
        PlayMode = Mode;
        CurrentModeSrc = Source;
        CurrentCoder = Coder;
    }
};

// The mode source and coder a read chose, with the coder's options as they
// were before, so that a failed load leaves no trace in them.
struct TReadTouched {
    TModeSrc* Source = nullptr;
    TCoder* Coder = nullptr;
    TQxOptions Options;
};
TReadTouched ReadTouched;

// Sets the loading flag for one load and puts the caller's value back.
class TLoadingScope {
public:
    explicit TLoadingScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TLoadingScope() { flag_ = old_; }
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

} // namespace

bool TProjectFile::Save(const UnicodeString& path)
{
    LastError.clear();
    FilePath = path;
    Project.FilePath = path;

    TTreeStream root;
    bool complete = false;
    try {
        complete = WriteTree(&root);
    } catch (const std::exception& e) {
        LastError = e.what();
        return false;
    }
    // A tree with a missing part would not load again: keep the file on disk
    // as it is rather than replace it with one that cannot be opened.
    if (!complete)
        return false;
    if (!root.SaveToFile(path)) {
        LastError = root.LastError.empty() ? "cannot write : " + path : root.LastError;
        return false;
    }
    return true;
}

bool TProjectFile::Render(std::string& bytes)
{
    LastError.clear();
    TTreeStream root;
    try {
        if (!WriteTree(&root))
            return false;
    } catch (const std::exception& e) {
        LastError = e.what();
        return false;
    }
    std::ostringstream out;
    if (!TTreeStream::WriteNode(&root, out)) {
        LastError = root.LastError;
        return false;
    }
    bytes = out.str();
    return true;
}

bool TProjectFile::WriteTree(TTreeStream* root)
{
    root->SetName(MapText("company") + " Project File");
    TTreeStream* project = root->AddChild(RootName);
    // Never an empty version: a file without one counts as an old file.
    project->SetString("Tools/Version", Global.Version.empty() ? UnicodeString(KL63_VERSION_STRING) : Global.Version);
    project->SetString("Body", Project.PartNo);
    project->SetString("Package", Project.Body);

    TTreeStream* body = root->Find(BodyNodePath());
    if (!body)
        body = project;

    bool ok = true;
    if (!Project.SaveOptions(body)) {
        LastError = Project.LastError;
        ok = false;
    }
    if (!CurrentModeSrc || PlayMode < 0 || PlayMode > 7) {
        LastError = "no play mode : the pin configuration cannot be saved";
        ok = false;
    } else {
        CurrentModeSrc->Save(body);
        // The Brisk edition's names of some modes are not names a load
        // recognises; such a file could never be opened again.
        if (StrToMode(body->GetString("ModeSrc/Name")) != PlayMode)
            body->SetString("ModeSrc/Name", FixedModeName(PlayMode));
    }
    if (!SectTab.Save(body)) {
        LastError = SectTab.LastError;
        ok = false;
    }
    if (!TriggerTab.Save(body)) {
        LastError = TriggerTab.LastError;
        ok = false;
    }
    return ok;
}

bool TProjectFile::Load(const UnicodeString& path)
{
    ClearErrors();
    LastError.clear();
    auto fail = [this](const UnicodeString& text) {
        LastError = text;
        Errors.push_back(text);
        return false;
    };

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return fail("file not found : " + path);

    FilePath = path;
    TTreeStream root;
    try {
        if (!root.LoadFromFile(path))
            return fail("file not found : " + path);
    } catch (const std::exception& e) {
        return fail("cannot open " + path + "\n" + e.what());
    }
    Project.FilePath = path;

    TLoadingScope loading(Loading);
    TModelSnapshot before;
    before.Take();
    ReadTouched = TReadTouched();
    if (ReadTree(&root))
        return true;

    // Nothing of the failed file stays behind: the chosen mode source goes
    // back to its layout's defaults (its grid rebuild may touch the trigger
    // table, which is cleared afterwards), the coder gets its options back.
    try {
        if (ReadTouched.Source)
            ReadTouched.Source->BuildIoCfgGrid();
    } catch (const std::exception&) {
        // The pins keep what the file gave them; the tables are still cleared.
    }
    if (ReadTouched.Coder)
        ReadTouched.Coder->Options = ReadTouched.Options;
    before.Restore();
    SectTab.Clear();
    TriggerTab.Clear();
    return false;
}

bool TProjectFile::ReadTree(TTreeStream* root)
{
    auto error = [this](const UnicodeString& text) {
        LastError = text;
        Errors.push_back(text);
    };

    try {
        TTreeStream* project = root->FindChild(RootName);
        if (!project) {
            error(kInvalidFormat);
            return false;
        }
        Project.FileVersion = static_cast<int32_t>(VersionTextToInt(project->GetString("Tools/Version")));

        const AnsiString part = project->GetString("Body");
        if (part.empty()) {
            error(kInvalidFormat);
            return false;
        }
        const AnsiString package = project->GetString("Package");
        // The part number goes on to the writer programs' command lines: only
        // a body of the edition's own list is taken.
        if (!IsEditionBody(part, package)) {
            error("body not found : " + part + (IsBriskBuild ? " " + package : AnsiString()));
            return false;
        }
        Project.SetPartNo(part);
        Project.SetBody(package);
        if (!IsBriskBuild && package.rfind("partno.", 0) == 0) {
            // A Brisk file names its body by part key, perhaps a part with
            // flash, which this edition does not have. The body is the one
            // this edition shows for the part and its pins, and the next save
            // writes that one, never a body the window did not show.
            const bool eightIo = package.find("_8IO") != AnsiString::npos;
            Project.SetBody(AnsiString()); // the part's 8-pin body
            if (eightIo && Project.Body.size() > 5)
                Project.SetBody(Project.Body.substr(0, Project.Body.size() - 5) + "16 Pin");
            Project.FlashSize = 0;
        }

        TTreeStream* body = root->Find(BodyNodePath());
        if (!body) {
            error(kInvalidFormat);
            return false;
        }

        bool ok = true;
        const AnsiString modeName = body->GetString("ModeSrc/Name");
        PlayMode = StrToMode(modeName);
        if (PlayMode == pmNone) {
            error("invalid APP mode :" + modeName);
            ok = false;
        } else {
            TModeSrc* source = GetModeSrc(PlayMode);
            if (!source) {
                error("invalid APP mode :" + modeName);
                ok = false;
            } else {
                CurrentModeSrc = source;
                ReadTouched.Source = source;
                source->BuildIoCfgGrid();
                CurrentCoder = GetModeCoder(PlayMode);
                source->Load(body);
            }
        }

        // Without any coder there is no option block to read into; the mode
        // error above already fails the read.
        if (CurrentCoder) {
            ReadTouched.Coder = CurrentCoder;
            ReadTouched.Options = CurrentCoder->Options;
            if (!Project.LoadOptions(body)) {
                error(Project.LastError);
                ok = false;
            }
        } else if (ok) {
            error("no coder for the play mode " + modeName);
            ok = false;
        }

        if (!SectTab.Load(body)) {
            std::vector<UnicodeString> lines;
            SectTab.Log.AssignTo(lines);
            for (const UnicodeString& line : lines)
                error(line);
            // The table's last error is often its last message line already.
            if (!SectTab.LastError.empty() && (lines.empty() || lines.back() != SectTab.LastError))
                error(SectTab.LastError);
            return false;
        }
        if (!TriggerTab.Load(body)) {
            error(TriggerTab.LastError.empty() ? UnicodeString("cannot read : TgTab") : TriggerTab.LastError);
            return false;
        }
        UpgradeOldFile();
        return ok;
    } catch (const std::exception& e) {
        error(e.what());
        return false;
    }
}

void TProjectFile::UpgradeOldFile()
{
    if (static_cast<uint32_t>(Project.FileVersion) > kLastOldProjectFileVersion || !IsHostMode(PlayMode))
        return;
    TTrigger* commands = TriggerTab.GetTrigger(1);
    if (!commands)
        return;
    if (commands->GetGroupCount() > 0)
        commands->DeleteGroup(0);
    commands->Renumber();
}
