#include "project/awproject.h"

#include "base/appnames.h"
#include <exception>

#include "base/textutil.h"
#include "base/treestream.h"
#include "base/utilities.h"
#include "project/coder.h"

TProject Project;

namespace {

const char* const kOptionsNode = "Options";

// The body text of a part when the project names none (normal edition).
AnsiString DefaultBodyOf(const AnsiString& part)
{
    if (part == "Q7TR41K")
        return "kL63M1 - 8 Pin";
    if (part == "Q7TR42K")
        return "kL63M2 - 8 Pin";
    if (part == "Q7TR4HK")
        return "kL63MH - 8 Pin";
    return AnsiString();
}

// "text" without its last n characters; empty when it is shorter.
AnsiString DropLast(const AnsiString& text, size_t n)
{
    return text.size() > n ? text.substr(0, text.size() - n) : AnsiString();
}

} // namespace

TProject::TProject()
{
    ResetDefaults();
    MemorySize = MemorySizeQ7TR41K;
}

namespace {

const std::vector<AnsiString>& BodyKeysOf(bool brisk)
{
    static const std::vector<AnsiString> briskKeys = {
        "partno.Q7TR4HK_4IO",     "partno.Q7TR4HK_8IO",    "partno.Q7TR41K_4IO",
        "partno.Q7TR41K_8IO",     "partno.Q7TR42K_4IO",    "partno.Q7TR42K_8IO",
        "partno.Q7TR4HK_4IO_32M", "partno.Q7TR41K_4IO_4M", "partno.Q7TR41K_4IO_16M"};
    static const std::vector<AnsiString> normalKeys = {"partno.Q7TR41K_4IO", "partno.Q7TR41K_8IO",
                                                       "partno.Q7TR42K_4IO", "partno.Q7TR42K_8IO"};
    return brisk ? briskKeys : normalKeys;
}

bool HasPartNo(const std::vector<AnsiString>& keys, const AnsiString& part)
{
    for (const AnsiString& key : keys)
        if (PartNoOfBodyKey(key) == part)
            return true;
    return false;
}

} // namespace

const std::vector<AnsiString>& EditionBodyKeys() { return BodyKeysOf(IsBriskBuild); }

AnsiString PartNoOfBodyKey(const AnsiString& key)
{
    return key.size() > 7 ? key.substr(7, 7) : AnsiString();
}

bool IsChipPartNo(const AnsiString& part) { return HasPartNo(BodyKeysOf(true), part) || HasPartNo(BodyKeysOf(false), part); }

bool IsEditionBody(const AnsiString& part, const AnsiString& body)
{
    if (!IsBriskBuild)
        return HasPartNo(EditionBodyKeys(), part);
    for (const AnsiString& key : EditionBodyKeys())
        if (key == body && PartNoOfBodyKey(key) == part)
            return true;
    return false;
}

void TProject::ResetDefaults()
{
    IoCount = 4;
    PartNo = "Q7TR41K";
    FlashSize = 0;
    Body = IsBriskBuild ? "partno.Q7TR41K_4IO" : "kL63M1 - 8 Pin";
}

void TProject::SetPartNo(const AnsiString& part)
{
    PartNo = part;
    if (part == "Q7TR4HK")
        MemorySize = MemorySizeQ7TR4HK;
    else if (part == "Q7TR41K")
        MemorySize = MemorySizeQ7TR41K;
    else if (part == "Q7TR42K")
        MemorySize = MemorySizeQ7TR42K;
}

void TProject::SetBody(const AnsiString& body)
{
    if (IsBriskBuild) {
        // A part key such as "partno.Q7TR4HK_4IO_32M": IO count before "IO",
        // flash size in Mbit before "M" (none when the key has no flash part).
        Body = body;
        const auto first = body.find('_');
        AnsiString ioPart = first == AnsiString::npos ? body : body.substr(first + 1);
        AnsiString flashPart = "0M";
        const auto second = ioPart.find('_');
        if (second != AnsiString::npos) {
            flashPart = ioPart.substr(second + 1);
            ioPart = ioPart.substr(0, second);
        }
        const int io = StrToIntAuto(DropLast(ioPart, 2));
        const int flash = StrToIntAuto(DropLast(flashPart, 1));
        // The key comes from the project file: anything but a known IO count
        // and a flash size whose byte count fits in 32 bits is not trusted.
        if ((io == 4 || io == 8) && flash >= 0 && flash <= MaxFlashSize) {
            IoCount = io;
            FlashSize = flash;
        } else {
            IoCount = 4;
            FlashSize = 0;
        }
        return;
    }

    // A display text such as "kL63M1 - 16 Pin": 8 pins give 4 IO, 16 give 8.
    AnsiString text = body.empty() ? DefaultBodyOf(PartNo) : body;
    Body = text;
    const auto dash = text.find('-');
    if (dash != AnsiString::npos)
        text.erase(0, dash + 1);
    const auto pin = text.find("Pin");
    if (pin != AnsiString::npos)
        text.erase(pin);
    const int pins = StrToIntAuto(textutil::Trim(text));
    IoCount = pins == 16 ? 8 : 4;
}

bool TProject::LoadOptions(TTreeStream* node)
{
    LastError.clear();
    if (!CurrentCoder || !node) {
        LastError = "no play mode : the project options cannot be read";
        return false;
    }
    TTreeStream* opts = node->FindChild(kOptionsNode);
    TQxOptions o; // the defaults for every missing key
    if (opts) {
        const char* key = nullptr;
        try {
            key = "DebounceTime";
            o.DebounceTime = opts->GetInt(key, 16);
            key = "Vol.Levels";
            o.VolLevels = opts->GetInt(key, 16);
            key = "Vol.Default";
            o.VolDefault = opts->GetInt(key, 16);
            key = "Vol.Warp";
            o.VolWarp = opts->GetInt(key, 0);
            key = "ExtAMP";
            o.ExtAmp = opts->GetInt(key, 0);
            key = "POP";
            o.Pop = opts->GetInt(key, 0);
            key = "POP.Loop";
            o.PopLoop = opts->GetInt(key, 0);
            key = "SBT.Loop";
            o.SbtLoop = opts->GetInt(key, 0);
        } catch (const std::exception&) {
            // A text where a number belongs: refuse the whole block rather
            // than keep half of it.
            LastError = "cannot read : " + opts->GetPath() + "/" + key;
            return false;
        }
        o.AmpVolume = opts->GetString("AmpVolume");
        o.Lvr = opts->GetString("LVR");
    }
    if (o.Lvr.empty())
        o.Lvr = "2.0V";
    // The generated program steps the volume by 16 / levels: only 16, 8 and
    // 4 levels make sense there, and the power-on level must lie on the
    // scale.
    o.NormalizeVolume();
    // The values derived from the pins and the ones the window sets are no
    // project options: they stay as they are.
    TQxOptions& target = CurrentCoder->Options;
    target.DebounceTime = o.DebounceTime;
    target.SbtLoop = o.SbtLoop;
    target.ExtAmp = o.ExtAmp;
    target.AmpVolume = o.AmpVolume;
    target.Lvr = o.Lvr;
    target.VolLevels = o.VolLevels;
    target.VolDefault = o.VolDefault;
    target.VolWarp = o.VolWarp;
    target.Pop = o.Pop;
    target.PopLoop = o.PopLoop;
    return true;
}

bool TProject::SaveOptions(TTreeStream* node)
{
    LastError.clear();
    if (!CurrentCoder || !node) {
        LastError = "no play mode : the project options cannot be saved";
        return false;
    }
    TTreeStream* opts = node->FindChild(kOptionsNode);
    if (!opts)
        opts = node->AddChild(kOptionsNode);
    const TQxOptions& o = CurrentCoder->Options;
    opts->SetInt("DebounceTime", o.DebounceTime);
    opts->SetInt("Vol.Levels", o.VolLevels);
    opts->SetInt("Vol.Default", o.VolDefault);
    opts->SetInt("Vol.Warp", o.VolWarp);
    opts->SetInt("ExtAMP", o.ExtAmp);
    opts->SetInt("POP", o.Pop);
    opts->SetInt("POP.Loop", o.PopLoop);
    opts->SetInt("SBT.Loop", o.SbtLoop);
    opts->SetString("AmpVolume", o.AmpVolume);
    opts->SetString("LVR", o.Lvr);
    return true;
}
