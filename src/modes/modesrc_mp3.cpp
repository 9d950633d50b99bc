#include "modes/modesrc_mp3.h"

#include "base/textutil.h"
#include "modes/modesrc_common.h"
#include "project/header.h"

using modesrc::SetOption;

TModeSrc_MP3 ModeSrcMP3;

TModeSrc_MP3::TModeSrc_MP3() : TModeSrc_MP3("MP3(4i/o)", 4) {}

TModeSrc_MP3::TModeSrc_MP3(const AnsiString& name, int ioCount) {
    Name = name;
    IoCount = ioCount;
}

bool TModeSrc_MP3::CanEditGroups() const { return true; }

void TModeSrc_MP3::BuildIoCfgGrid() {
    CreatePins();
    for (int i = 0; i < static_cast<int>(Pins.size()); ++i)
        InitPin(i);
    Columns = modesrc::MsgColumns({{"col.modesrc.IoPins", 0},
                                   {"col.modesrc.io", 1},
                                   {"col.modesrc.function", 2},
                                   {"col.modesrc.pullH", 7}});
    TModeSrc::BuildIoCfgGrid();
}

void TModeSrc_MP3::InitPin(int index) {
    TPinCfg& pin = Pins[index];
    pin.ChoiceHandlers[1] = [this](TPinCfg& p, TStrings& list) { return GetFnChoices(p, list); };
    pin.ValueHandlers[0] = [this](TPinCfg& p, const AnsiString& text) { OnSetIoDir(p, text); };
    pin.ValueHandlers[1] = [this](TPinCfg& p, const AnsiString& text) { OnSetFn(p, text); };
    pin.Options["DOV"].lock = true;
    switch (index) {
    case 0:
        SetOption(pin, "IO", 1, true, false);
        SetOption(pin, "Fn.I", fnPlayPause, false, false);
        break;
    case 1:
        SetOption(pin, "IO", 1, true, false);
        SetOption(pin, "Fn.I", fnBackward, true, false);
        break;
    case 2:
        SetOption(pin, "IO", 1, true, false);
        SetOption(pin, "Fn.I", fnForward, true, false);
        break;
    default:
        SetOption(pin, "IO", 0, false, false);
        SetOption(pin, "Fn.I", index == 3 ? fnRst : fnVolUp, false, false);
        SetOption(pin, "Fn.O", fnBusyH, false, false);
        break;
    }
}

int TModeSrc_MP3::GetFnChoices(TPinCfg& pin, TStrings& list) {
    if (pin.GetIoDir() == 0) {
        modesrc::AppendOutputFns(list);
    } else if (pin.Name == "P00") {
        list.push_back("Play/Pause");
        list.push_back("Play/Stop");
    } else if (pin.Name == "P03") {
        list.push_back(modesrc::MsgText("n.RST"));
        list.push_back("VOL++");
        list.push_back("VOL--");
    } else if (pin.Name != "P01" && pin.Name != "P02") {
        list.push_back("VOL++");
        list.push_back("VOL--");
    }
    return pin.GetFn();
}

void TModeSrc_MP3::OnSetIoDir(TPinCfg& pin, const AnsiString& text) {
    const int dir = StrToIoDir(textutil::LowerCase(text));
    if (dir == pin.GetIoDir())
        return;
    pin.SetIoDir(dir);
    if (pin.Name == "P03" && dir == 1) {
        pin.Options["Fn.I"].value = fnRst;
        SetOption(pin, "PullHR", 1, true, true);
    }
    if (OnIoDirChanged)
        OnIoDirChanged(&pin);
}

void TModeSrc_MP3::OnSetFn(TPinCfg& pin, const AnsiString& text) {
    const int fn = StrToFn(textutil::LowerCase(text));
    if (fn == pin.GetFn())
        return;
    pin.SetFn(fn);
    if (pin.GetIoDir() == 1)
        modesrc::ApplyPullHrForFn(pin, fn);
    else
        modesrc::SetDovFromFn(pin, fn);
    if (OnFnChanged)
        OnFnChanged(&pin);
}
