#include "project/coder.h"

#include <charconv>
#include <cstdio>

#include "base/exception.h"
#include "base/textutil.h"
#include "project/awproject.h"
#include "project/modeview.h"
#include "project/secttab.h"
#include "project/trigger.h"
#include "project/triggertab.h"

TCoder* CurrentCoder = nullptr;

const char* const QxSeparator = "//-----------------------------------------------------";

namespace {

constexpr int kModeCount = 8;

// Plain arrays: zero before any constructor runs, so the generator's coders
// may register themselves during static initialisation.
TCoder* Coders4[kModeCount];
TCoder* Coders8[kModeCount];

bool IsCoderMode(TPlayMode mode)
{
    return mode >= 0 && mode < kModeCount;
}

// Port and bit digits of a pin name "Pxy"; a name that is too short gives 0.
int PinBit(const TPinView& pin)
{
    const AnsiString& name = pin.GetPinName();
    const int port = name.size() > 1 ? name[1] - '0' : 0;
    const int bit = name.size() > 2 ? name[2] - '0' : 0;
    const int index = port * 8 + bit;
    // A malformed name must not shift past the word.
    return index >= 0 && index < 32 ? index : -1;
}

bool IsOutputFunction(int fn)
{
    return fn >= fn3Hz && fn <= fnStopL;
}

// A double quote would end the path's string in the voice-file list, a line
// break would start a line of its own; both inside comments of step lines too.
bool IsSafeSourceText(const AnsiString& text)
{
    for (const unsigned char c : text)
        if (c == '"' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The text for an error message, with the characters that cannot be shown
// replaced.
AnsiString Printable(const AnsiString& text)
{
    AnsiString out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return out;
}

AnsiString Join(const SList& list, const char* separator)
{
    AnsiString out;
    for (int i = 0; i < list.GetCount(); ++i) {
        if (i > 0)
            out += separator;
        out += list.GetStr(i)->ToAnsiString();
    }
    return out;
}

} // namespace

// ---- options ----------------------------------------------------------------

int32_t TQxOptions::GetVolLevels() const
{
    return VolLevels == 16 || VolLevels == 8 || VolLevels == 4 ? VolLevels : 16;
}

int32_t TQxOptions::GetVolDefault() const
{
    const int32_t levels = GetVolLevels();
    if (VolDefault < 1)
        return 1;
    return VolDefault > levels ? levels : VolDefault;
}

void TQxOptions::NormalizeVolume()
{
    VolLevels = GetVolLevels();
    VolDefault = GetVolDefault();
}

AnsiString FormatFixed(double value, int decimals)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? AnsiString(buf, r.ptr) : AnsiString("0");
}

// ---- coder ------------------------------------------------------------------

TCoder::~TCoder()
{
    for (int i = 0; i < kModeCount; ++i) {
        if (Coders4[i] == this)
            Coders4[i] = nullptr;
        if (Coders8[i] == this)
            Coders8[i] = nullptr;
    }
    if (CurrentCoder == this)
        CurrentCoder = nullptr;
}

bool TCoder::LoadModeTemplate()
{
    return LoadTemplate(SList());
}

SList* TCoder::GetTemplateSection(const AnsiString& marker)
{
    struct Entry {
        const char* marker;
        SList TCoder::*section;
    };
    static constexpr Entry kSections[] = {
        {"$body", &TCoder::TplBody},
        {"$option", &TCoder::TplOption},
        {"$file", &TCoder::TplFile},
        {"$output", &TCoder::TplOutput},
        {"$ProtocolCmdMap", &TCoder::TplProtocolCmdMap},
        {"$path", &TCoder::TplPath},
        {"$macro", &TCoder::TplMacro},
    };
    for (const Entry& e : kSections)
        if (textutil::SameText(marker, e.marker))
            return &(this->*e.section);
    return nullptr;
}

bool TCoder::LoadTemplate(const SList& lines)
{
    for (SList* s : {&TplBody, &TplOption, &TplFile, &TplOutput, &TplProtocolCmdMap, &TplPath, &TplMacro})
        s->Clear();
    SList* current = nullptr;
    for (int i = 0; i < lines.GetCount(); ++i) {
        const StanStr::Str& line = *lines.GetStr(i);
        if (line.Length() == 0)
            continue;
        if (line.c_str()[0] == '$') {
            const AnsiString marker = line.Trim().ToAnsiString();
            current = GetTemplateSection(marker);
            if (!current)
                throw Exception("unknown Section : " + marker);
            current->Add(marker);
            continue;
        }
        if (current)
            current->AddStr(line);
    }
    return true;
}

bool TCoder::GenerateQxCode(const UnicodeString& fileName)
{
    Lines.Clear();
    // Only the writers add power-on variables; a second generation must not
    // find the first one's names still there.
    PowerOnVars.clear();
    LoadModeTemplate();
    WriteBody();
    WriteOptions();
    WriteFiles();
    WriteInput();
    WriteOutput();
    WriteSeparator();
    WriteExtraSection();
    WriteMacros();
    WritePath();
    Lines.SaveToFile(ToAnsi(fileName));
    return true;
}

bool TCoder::WriteBody()
{
    Lines.Add("$Body");
    Lines.Add("    " + Project.PartNo);
    Lines.Add("");
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder::WriteOptions()
{
    Lines.AddList(TplOption);
    Lines.Add("    AudioCh    = 1");
    Lines.AddFormat("    ResetPin   = %d", Options.ResetPin ? 1 : 0);
    Lines.Add("    HzFreq     = 3 Hz");
    Lines.Add("    DynaLevel  = 64");
    Lines.Add("    HzStart    = 0xFFFF");
    Lines.Add("    NoDebounce = 0x0000");
    Lines.Add("    PerformanceGuard = 0");
    Lines.Add("    Sink       = 0x0000");
    Lines.AddFormat("    PullHigh   = 0x%04X", static_cast<unsigned>(Options.PullHigh));
    const char lvr = Options.Lvr.find("2.5") != AnsiString::npos ? 'g' : 'h';
    Lines.AddFormat("    ChipOption = 25.4%c8h10h40h80h", lvr);
    Lines.Add("");
    Lines.Add(QxSeparator);
    if (Project.FlashSize > 0) {
        Lines.Add("    SpiFlash   = MFR:auto, detect:always, SPI:dual, cs:p05, so:p04, clk:p07, si:p06");
        Lines.Add("    Turbo      = 1 // CPU boost");
    }
    GetHwAccList(Options.HwACC.Lines);
    if (Options.HwACC.Lines.GetCount() > 0)
        Lines.Add("    HwACC      = " + Join(Options.HwACC.Lines, ","));
    SList links;
    GetForcedLinkList(links);
    if (links.GetCount() > 0)
        Lines.Add("    ForcedLink = " + Join(links, ","));
    if (Options.ExtAmp != 0)
        Lines.Add("    ExtAMP     = on");
    return true;
}

void TCoder::GetHwAccList(SList& list)
{
    list.Clear();
    if (Options.HwACC.Enable == 0)
        return;
    SList codecs;
    SectTab.GetCodecList(&codecs);
    for (int i = 0; i < codecs.GetCount(); ++i) {
        const AnsiString word = codecs.GetStr(i)->ToAnsiString();
        if (textutil::LowerCase(word).find("ad") != AnsiString::npos)
            list.Add(word);
    }
    if (Options.VolCtrl != 0)
        list.Add("VolCtrl");
}

void TCoder::GetForcedLinkList(SList& list)
{
    list.Clear();
    if (Project.FlashSize > 0)
        SectTab.GetFlashCodecList(&list);
}

bool TCoder::WriteFiles()
{
    for (const auto& s : SectTab.Sections) {
        if (s->Codec == stMute)
            continue;
        const AnsiString name = s->GetName();
        if (!IsSafeSourceText(name))
            throw Exception("Section( " + Printable(name) +
                            " ) : its name holds a double quote or a control character, which the program source cannot carry !");
        if (s->Location == slFlash)
            continue;
        const AnsiString path = s->CurrentWave ? AnsiString(s->CurrentWave->Path()) : ToAnsi(s->SourcePath);
        if (!IsSafeSourceText(path))
            throw Exception("Section( " + Printable(name) +
                            " ) : its file path holds a double quote or a control character, which the program source cannot carry !");
    }
    Lines.Add("$File");
    SectTab.NumberFlashSections();
    SectTab.ExportQxCode(&Lines);
    Lines.Add("");
    Lines.Add(QxSeparator);
    return true;
}

TPinView* TCoder::GetOutputPin(int n)
{
    TModeView* mode = GetCurrentModeView();
    if (!mode || n < 1)
        return nullptr;
    int found = 0;
    for (int i = 0; i < mode->GetPinCount(); ++i) {
        TPinView* pin = mode->GetPinView(i);
        if (!pin || pin->GetIoDir() == 1 || !IsOutputFunction(pin->GetFn()))
            continue;
        if (++found == n)
            return pin;
    }
    return nullptr;
}

TPinView* TCoder::GetInputPin(int)
{
    return nullptr;
}

bool TCoder::WriteOutput()
{
    const int n = OutputPinCount;
    if (n <= 0)
        return true;
    std::vector<TPinView*> pins;
    for (int i = 1; i <= n; ++i) {
        TPinView* pin = GetOutputPin(i);
        if (!pin) {
            // The coder counted an output that has no output function: a
            // project file from elsewhere. Name it rather than guess.
            AnsiString culprit = "?";
            if (TModeView* mode = GetCurrentModeView())
                for (int k = 0; k < mode->GetPinCount(); ++k) {
                    const TPinView* p = mode->GetPinView(k);
                    if (p && p->GetIoDir() != 1 && !IsOutputFunction(p->GetFn()) && p->GetFn() != fnScanOut) {
                        culprit = p->GetPinName();
                        break;
                    }
                }
            throw Exception("output pin " + Printable(culprit) + " has no output function (3Hz, 6Hz, Dyna, BusyH, BusyL, StopH or StopL) !");
        }
        pins.push_back(pin);
    }
    Lines.Add("$output");
    AnsiString dov = "DOV: ";
    for (const TPinView* pin : pins)
        dov += pin->GetDov() == 1 ? "1 " : "0 ";
    Lines.Add(dov);
    for (const uint32_t state : OutputStates) {
        char head[16];
        std::snprintf(head, sizeof head, "OS_%04X: ", static_cast<unsigned>(state));
        AnsiString line = head;
        for (const TPinView* pin : pins) {
            const int bit = PinBit(*pin);
            if (bit >= 0 && (state >> bit) & 1u)
                line += pin->GetFnToken();
            else
                line += pin->GetDov() == 1 ? "1" : "0";
            line += " ";
        }
        Lines.Add(line);
        Lines.Add("");
    }
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder::WriteInput()
{
    return true;
}

bool TCoder::WriteSeparator()
{
    return true;
}

bool TCoder::WritePath()
{
    return true;
}

bool TCoder::WriteExtraSection()
{
    return true;
}

bool TCoder::WriteMacros()
{
    Lines.AddList(TplMacro);
    Lines.Add("");
    Lines.Add(QxSeparator);
    return true;
}

bool TCoder::PrepareForQxCode()
{
    OutputPinCount = 0;
    DirectTgCount = 0;
    OutputMask = 0;
    OutputStates.clear();
    PowerOnVars.clear();
    Options.ResetPin = 0;
    Options.AnyOnOff = 0;
    Options.PullHigh = 0xFFFF;
    Options.ForcedPin.clear();
    TModeView* mode = GetCurrentModeView();
    if (!mode)
        return true;
    for (int i = 0; i < mode->GetPinCount(); ++i) {
        const TPinView* pin = mode->GetPinView(i);
        if (!pin || pin->GetIoDir() != 1)
            continue;
        if (pin->GetFn() == fnRst)
            Options.ResetPin = 1;
        if (pin->GetOnOff() == 1)
            Options.AnyOnOff = 1;
        if (pin->GetPullHr() != 1) {
            const int bit = PinBit(*pin);
            if (bit >= 0)
                Options.PullHigh &= ~(1u << bit);
        }
    }
    return true;
}

void TCoder::WritePowerOnVolume()
{
    if (OutputPinCount > 0)
        Lines.Add("    DOV ;");
    AnsiString line = "    ";
    for (const AnsiString& name : PowerOnVars) {
        line += name + " = 0 ; ";
        if (line.size() >= 76) {
            Lines.Add(line);
            line = "    ";
        }
    }
    Lines.Add(line);

    const int levels = Options.GetVolLevels();
    const int volDefault = Options.GetVolDefault();
    const int iVol = volDefault * Options.GetVolStep();
    if (Options.VolCtrl != 0) {
        Lines.AddFormat("    iVol = %d ; // VOL(%d/%d)", iVol, volDefault, levels);
        Lines.Add("    if( iVol == 0)");
        Lines.Add("        Vol(1);");
        Lines.Add("    else");
        Lines.Add("        Vol(iVol);");
    } else if (iVol != 16) {
        Lines.AddFormat("    Vol(%d) ; // VOL(%d/%d)", iVol, volDefault, levels);
    }
    Lines.Add(Options.AmpVolume == "Low" ? "    SetAmpDrive(3/4) ;" : "    SetAmpDrive(4/4) ;");
    Lines.Add(Options.Lvr == "Off" ? "    LVR(0) ;" : "    LVR(1) ;");
}

void TCoder::WritePowerOnTrigger()
{
    TTrigger* trigger = TriggerTab.GetTrigger(0);
    if (!trigger)
        return;
    trigger->Label = "PowerOn";
    trigger->ExportPowerOn(Lines);
}

// ---- tables -----------------------------------------------------------------

void SetModeCoder(TIoCount ioCount, TPlayMode mode, TCoder* coder)
{
    if (!IsCoderMode(mode))
        return;
    if (ioCount == 4)
        Coders4[mode] = coder;
    else if (ioCount == 8)
        Coders8[mode] = coder;
}

TCoder* GetModeCoder(TPlayMode mode)
{
    if (!IsCoderMode(mode))
        return nullptr;
    return Project.IoCount == 8 ? Coders8[mode] : Coders4[mode];
}
