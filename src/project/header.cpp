#include "project/header.h"

#include <string>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/msgmap.h"
#include "base/textutil.h"

TPlayMode PlayMode = pmKey;

AnsiString HoldText;
AnsiString UnholdText;
AnsiString EdgeText;
AnsiString LevelText;
AnsiString RetriggerText;
AnsiString IrretriggerText;
AnsiString InputText;
AnsiString OutputText;
AnsiString OnText;
AnsiString OffText;
AnsiString EnabledText;
AnsiString DisabledText;

namespace {

// Looks a text up without adding the key to the map.
AnsiString MsgText(const char* key)
{
    auto it = MsgMap.Texts.find(key);
    return it == MsgMap.Texts.end() ? AnsiString() : it->second;
}

[[noreturn]] void NotReady(const char* name, int number)
{
    throw Exception(std::string(" ") + name + "(" + std::to_string(number) + ") not ready !");
}

// An empty cell text must never count as a word: before the option words are
// loaded, or when the map lacks one, the word itself is empty.
bool IsWord(const AnsiString& text, const AnsiString& word)
{
    return !text.empty() && text == word;
}

// Shared shape of the two-valued text-to-value converters.
int TwoWay(const AnsiString& text, const AnsiString& word0, const AnsiString& word1,
           const char* name, int number)
{
    if (IsWord(text, word1))
        return 1;
    if (IsWord(text, word0))
        return 0;
    NotReady(name, number);
}

} // namespace

void LoadIoOptionTexts()
{
    HoldText = MsgText("n.hold");
    UnholdText = MsgText("n.unhold");
    EdgeText = MsgText("n.edge");
    LevelText = MsgText("n.level");
    RetriggerText = MsgText("n.retrigger");
    IrretriggerText = MsgText("n.irretrigger");
    InputText = MsgText("n.input");
    OutputText = MsgText("n.output");
    OnText = MsgText("n.onoff_on");
    OffText = MsgText("n.onoff_off");
    EnabledText = MsgText("n.enabled");
    DisabledText = MsgText("n.disabled");
}

AnsiString ModeToStr(TPlayMode mode)
{
    if (IsBriskBuild) {
        switch (mode) {
        case pmH1W: return MsgText("ap.H1W");
        case pmH2W: return MsgText("ap.H2W");
        case pmH3W: return MsgText("ap.H3W");
        case pmHPC: return MsgText("ap.HPC");
        case pmMatrix: return MsgText("ap.VssMatrixTG");
        case pmSBT: return MsgText("ap.DirectTG");
        default: return "?";
        }
    }
    switch (mode) {
    case pmKey: return "Key";
    case pmH1W: return "1-Wire";
    case pmH2W: return "2-Wire";
    case pmH3W: return "3-Wire";
    case pmHPC: return "HPC";
    case pmMatrix: return "Matrix";
    case pmSBT: return "SBT";
    case pmMP3: return "MP3";
    default: return "?";
    }
}

TPlayMode StrToMode(const AnsiString& text)
{
    AnsiString s = text;
    const auto modePos = s.find("Mode");
    if (modePos != AnsiString::npos)
        s = textutil::Trim(s.substr(0, modePos));
    if (s.find("Matrix") != AnsiString::npos)
        return pmMatrix;
    if (s == "Key")
        return pmKey;
    if (s == "1-Wire" || s == "H1W")
        return pmH1W;
    if (s == "2-Wire" || s == "H2W")
        return pmH2W;
    if (s == "3-Wire" || s == "H3W")
        return pmH3W;
    if (s == "Pulse" || s == "Pulse Counting" || s == "HPC")
        return pmHPC;
    if (s == "SBT" || s == "Direct TG")
        return pmSBT;
    if (s == "MP3")
        return pmMP3;
    return pmNone;
}

TIoDir StrToIoDir(const AnsiString& text)
{
    return TwoWay(text, OutputText, InputText, "StrToIoDir", 149);
}

TEdge StrToEdge(const AnsiString& text)
{
    return TwoWay(text, LevelText, EdgeText, "StrToEdge", 254);
}

THold StrToHold(const AnsiString& text)
{
    return TwoWay(text, UnholdText, HoldText, "StrToHold", 261);
}

TReTG StrToReTG(const AnsiString& text)
{
    return TwoWay(text, IrretriggerText, RetriggerText, "StrToReTG", 269);
}

TPullHR StrToPullHR(const AnsiString& text)
{
    return TwoWay(text, "floating", "10k/1m", "StrToPullHR", 277);
}

TDOV StrToDOV(const AnsiString& text)
{
    return TwoWay(text, "low", "high", "StrToDOV", 285);
}

bool StrToBool(const AnsiString& text)
{
    return IsWord(text, OnText) || IsWord(text, EnabledText);
}

AnsiString oEdgeToStr(TEdge value)
{
    if (value == 0)
        return LevelText;
    if (value == 1)
        return EdgeText;
    NotReady("oEdgeToStr", 296);
}

AnsiString oHoldToStr(THold value)
{
    if (value == 0)
        return UnholdText;
    if (value == 1)
        return HoldText;
    NotReady("oHoldToStr", 309);
}

AnsiString oReTgToStr(TReTG value)
{
    if (value == 0)
        return IrretriggerText;
    if (value == 1)
        return RetriggerText;
    NotReady("oReTgToStr", 321);
}

TPinFn StrToFn(const AnsiString& text)
{
    if (text.empty())
        NotReady("StrToFn", 198);
    // The order matters only should a message text equal a fixed word.
    if (text == "tg") return fnTG;
    if (text == "out") return fnOut;
    if (text == "mkey") return fnMKey;
    if (text == "vol++") return fnVolUp;
    if (text == "vol--") return fnVolDown;
    if (textutil::SameText(text, MsgText("n.RST"))) return fnRst;
    if (text == "3hz") return fn3Hz;
    if (text == "6hz") return fn6Hz;
    if (text == "dyna") return fnDyna;
    if (text == "busyh") return fnBusyH;
    if (text == "busyl") return fnBusyL;
    if (text == "stoph") return fnStopH;
    if (text == "stopl") return fnStopL;
    if (text == "s") return fnS;
    if (text == "sdata") return fnSDATA;
    if (text == "rx") return fnRx;
    if (text == "sclk") return fnSCLK;
    if (textutil::SameText(text, MsgText("n.CS"))) return fnCS;
    if (text == "skey") return fnSKey;
    if (text == "play/pause") return fnPlayPause;
    if (text == "play/stop") return fnPlayStop;
    if (text == "forward") return fnForward;
    if (text == "backward") return fnBackward;
    NotReady("StrToFn", 198);
}

AnsiString FnToStr(TPinFn fn)
{
    switch (fn) {
    case fnOut: return "OUT";
    case fnTG: return "TG";
    case fnMKey: return "mKey";
    case fnVolUp: return "VOL++";
    case fnVolDown: return "VOL--";
    case fnRst: return MsgText("n.RST");
    case fn3Hz: return "3Hz";
    case fn6Hz: return "6Hz";
    case fnDyna: return "DYNA";
    case fnBusyH: return "BusyH";
    case fnBusyL: return "BusyL";
    case fnStopH: return "StopH";
    case fnStopL: return "StopL";
    case fnS: return "S";
    case fnRx: return "Rx";
    case fnSCLK: return "SCLK";
    case fnCS: return MsgText("n.CS");
    case fnSDATA: return "SDATA";
    case fnPlayPause: return "Play/Pause";
    case fnPlayStop: return "Play/Stop";
    case fnForward: return "Forward";
    case fnBackward: return "Backward";
    case fnSKey: return "SKey";
    default: NotReady("FnToStr", 235);
    }
}
