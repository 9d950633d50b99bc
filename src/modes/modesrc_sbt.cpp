#include "modes/modesrc_sbt.h"

#include "base/appnames.h"
#include "base/textutil.h"
#include "modes/modesrc_common.h"
#include "project/header.h"

using modesrc::SetOption;

TModeSrc_SBT ModeSrcSBT;

TModeSrc_SBT::TModeSrc_SBT() : TModeSrc_SBT("SBT(4i/o)", 4) {}

TModeSrc_SBT::TModeSrc_SBT(const AnsiString& name, int ioCount) {
    Name = name;
    IoCount = ioCount;
}

bool TModeSrc_SBT::CanEditGroups() const { return SelectedPin && SelectedPin->GetFn() == fnTG; }

void TModeSrc_SBT::BuildIoCfgGrid() {
    CodeSize = 8000;
    CreatePins();
    for (TPinCfg& pin : Pins) {
        pin.ChoiceHandlers[1] = [this](TPinCfg& p, TStrings& list) { return GetFnChoices(p, list); };
        pin.ValueHandlers[0] = [this](TPinCfg& p, const AnsiString& text) { OnSetIoDir(p, text); };
        pin.ValueHandlers[1] = [this](TPinCfg& p, const AnsiString& text) { OnSetFn(p, text); };
        pin.Options["DOV"].lock = true;
    }
    Columns = modesrc::MsgColumns({{"col.modesrc.IoPins", 0},
                                   {"col.modesrc.io", 1},
                                   {"col.modesrc.function", 2},
                                   {"col.modesrc.onoff", 3},
                                   {"col.modesrc.edge", 4},
                                   {"col.modesrc.hold", 5},
                                   {"col.modesrc.reTG", 6},
                                   {"col.modesrc.pullH", 7}});
    if (IsBriskBuild)
        Columns.push_back({modesrc::MsgText("col.modesrc.dov"), 8});
    TModeSrc::BuildIoCfgGrid();
}

void TModeSrc_SBT::OnSetIoDir(TPinCfg& pin, const AnsiString& text) {
    const int dir = StrToIoDir(textutil::LowerCase(text));
    if (dir == pin.GetIoDir())
        return;
    pin.SetIoDir(dir);
    if (pin.Name == "P03" && dir == 1) {
        // From the reset input or an output back to a plain trigger input.
        pin.Options["Fn.I"].value = fnTG;
        for (const char* key : {"Edge", "Hold", "ReTG"}) {
            TPinOption& opt = pin.Options[key];
            opt.lock = false;
            opt.hide = false;
        }
        SetOption(pin, "PullHR", 1, false, false);
        SetOption(pin, "OnOff", 0, false, false);
    }
    if (OnIoDirChanged)
        OnIoDirChanged(&pin);
}

void TModeSrc_SBT::OnSetFn(TPinCfg& pin, const AnsiString& text) {
    const int fn = StrToFn(textutil::LowerCase(text));
    const int old = pin.GetFn();
    if (fn == old)
        return;
    pin.SetFn(fn);
    if (pin.GetIoDir() == 1) {
        if (old == fnTG)
            SetOption(pin, "OnOff", 0, false, false);
        TPinOption& onOff = pin.Options["OnOff"];
        TPinOption& edge = pin.Options["Edge"];
        TPinOption& hold = pin.Options["Hold"];
        TPinOption& reTg = pin.Options["ReTG"];
        const bool fixedKey = fn == fnVolUp || fn == fnVolDown || fn == fnRst;
        if (fixedKey) {
            edge.value = 1;
            hold.value = 0;
            reTg.value = 1;
            onOff.value = 0;
            onOff.hide = true;
        } else {
            onOff.hide = false;
        }
        edge.lock = hold.lock = reTg.lock = onOff.lock = fixedKey;
        TPinOption& pull = pin.Options["PullHR"];
        if (fn == fnRst) {
            pull = {1, true, true};
        } else {
            pull.lock = false;
            pull.hide = false;
        }
        edge.hide = hold.hide = reTg.hide = fn == fnRst;
        if (fn != fnTG)
            modesrc::ClearPinTriggerGroups(pin);
    } else {
        modesrc::SetDovFromFn(pin, fn);
    }
    if (OnFnChanged)
        OnFnChanged(&pin);
}

int TModeSrc_SBT::GetFnChoices(TPinCfg& pin, TStrings& list) {
    if (pin.GetIoDir() == 0) {
        modesrc::AppendOutputFns(list);
    } else {
        list.push_back("TG");
        list.push_back("VOL++");
        list.push_back("VOL--");
        if (pin.Name == "P03")
            list.push_back(modesrc::MsgText("n.RST"));
    }
    return pin.GetFn();
}
