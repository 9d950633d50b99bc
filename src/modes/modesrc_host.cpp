#include "modes/modesrc_host.h"

#include "base/appnames.h"
#include "base/textutil.h"
#include "modes/modesrc_common.h"
#include "project/header.h"

using modesrc::SetOption;

TModeSrc_Host::TModeSrc_Host(const AnsiString& name, int ioCount, const THostFns& hostFns) : hostFns_(hostFns) {
    Name = name;
    IoCount = ioCount;
}

void TModeSrc_Host::BuildIoCfgGrid() {
    CreatePins();
    for (int i = 0; i < static_cast<int>(Pins.size()); ++i)
        InitPin(i);
    Columns = modesrc::MsgColumns({{"col.modesrc.IoPins", 0},
                                   {"col.modesrc.io", 1},
                                   {"col.modesrc.function", 2},
                                   {"col.modesrc.pullH", 7}});
    if (IsBriskBuild)
        Columns.push_back({modesrc::MsgText("col.modesrc.dov"), 8});
    TModeSrc::BuildIoCfgGrid();
}

void TModeSrc_Host::InitPin(int index) {
    TPinCfg& pin = Pins[index];
    pin.Options["DOV"].lock = true;
    pin.ChoiceHandlers[1] = [this](TPinCfg& p, TStrings& list) { return GetFnChoices(p, list); };
    pin.ValueHandlers[1] = [this](TPinCfg& p, const AnsiString& text) { OnSetFn(p, text); };
    pin.ValueHandlers[0] = [this](TPinCfg& p, const AnsiString& text) { OnSetIoDir(p, text); };
    if (index == 3) {
        InitPinReset(pin);
        return;
    }
    switch (index < 3 ? hostFns_[index] : 0) {
    case fnRx: InitPinRx(pin); break;
    case fnSDATA: InitPinSdata(pin); break;
    case fnSCLK: InitPinSclk(pin); break;
    case fnCS: InitPinNcs(pin); break;
    default: InitPinOutput(pin); break;
    }
}

void TModeSrc_Host::InitHostInput(TPinCfg& pin, int fn) {
    SetOption(pin, "IO", 1, true, false);
    SetOption(pin, "Fn.I", fn, true, false);
    pin.SetDov(0);
}

void TModeSrc_Host::InitPinRx(TPinCfg& pin) { InitHostInput(pin, fnRx); }
void TModeSrc_Host::InitPinSdata(TPinCfg& pin) { InitHostInput(pin, fnSDATA); }
void TModeSrc_Host::InitPinSclk(TPinCfg& pin) { InitHostInput(pin, fnSCLK); }
void TModeSrc_Host::InitPinNcs(TPinCfg& pin) { InitHostInput(pin, fnCS); }

void TModeSrc_Host::InitPinOutput(TPinCfg& pin) {
    SetOption(pin, "IO", 0, true, false);
    SetOption(pin, "Fn.O", fnBusyH, false, false);
    SetOption(pin, "DOV", 0, true, false);
}

void TModeSrc_Host::InitPinReset(TPinCfg& pin) {
    SetOption(pin, "IO", 1, false, false);
    SetOption(pin, "Fn.I", fnRst, true, false);
    SetOption(pin, "Fn.O", fnBusyH, false, false);
    SetOption(pin, "PullHR", 1, true, true);
    pin.SetDov(0);
}

int TModeSrc_Host::GetFnChoices(TPinCfg& pin, TStrings& list) {
    if (pin.GetIoDir() == 0)
        modesrc::AppendOutputFns(list);
    return pin.GetFn();
}

void TModeSrc_Host::OnSetFn(TPinCfg& pin, const AnsiString& text) {
    const int fn = StrToFn(textutil::LowerCase(text));
    if (fn == pin.GetFn())
        return;
    pin.SetFn(fn);
    if (pin.GetIoDir() == 0)
        modesrc::SetDovFromFn(pin, fn);
    if (OnFnChanged)
        OnFnChanged(&pin);
}

void TModeSrc_Host::OnSetIoDir(TPinCfg& pin, const AnsiString& text) {
    const int dir = StrToIoDir(textutil::LowerCase(text));
    if (dir == pin.GetIoDir())
        return;
    pin.SetIoDir(dir);
    if (pin.Name == "P03" && dir == 1) {
        // Back to the reset input. The pull-high stays hidden but is no longer
        // locked, so a project saved now stores it that way.
        pin.Options["Fn.I"].value = fnRst;
        SetOption(pin, "PullHR", 1, false, true);
    }
    if (OnIoDirChanged)
        OnIoDirChanged(&pin);
}
