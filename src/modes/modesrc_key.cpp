#include "modes/modesrc_key.h"

#include <algorithm>

#include "base/textutil.h"
#include "modes/modesrc_common.h"
#include "project/awproject.h"
#include "project/header.h"

using modesrc::SetOption;

TModeSrc_Key ModeSrcKey;

TModeSrc_Key::TModeSrc_Key() : TModeSrc_Key("Key(4i/o)", 4) {}

TModeSrc_Key::TModeSrc_Key(const AnsiString& name, int ioCount) {
    Name = name;
    IoCount = ioCount;
}

int TModeSrc_Key::GetSKeyCfg() const { return SKeyCfg; }

int TModeSrc_Key::GetSKeyCnt() const {
    switch (GetSKeyCfg()) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 7;
    case 3: return 15;
    default: return 1;
    }
}

void TModeSrc_Key::SetSKeyCfg(int cfg) {
    if (cfg == SKeyCfg)
        return;
    SKeyCfg = cfg;
    modesrc::ResizeKeyTrigger(GetSKeyCnt(), true);
    TModeSrc::BuildIoCfgGrid();
    const int count = std::min(Project.IoCount, static_cast<int>(Pins.size()));
    for (int i = 0; i < count; ++i)
        InitPin(i);
}

int TModeSrc_Key::FillKeyCountChoices(TStrings& list) {
    list.clear();
    list.push_back("  1 SKey  (S1:P00)");
    list.push_back("  3 SKeys (S1:P00,S2:P01)");
    list.push_back("  7 SKeys (S1:P00,S2:P01,S3:P02)");
    list.push_back(" 15 SKeys (S1:P00,S2:P01,S3:P02,S4:P03)");
    return static_cast<int>(list.size());
}

void TModeSrc_Key::BuildIoCfgGrid() {
    CreatePins();
    Columns = {{"IO Pins", 0}, {"I/O", 1}, {"Function", 2}, {"Pull High", 7}};
    SKeyCfg = 99;
    SetSKeyCfg(0);
}

void TModeSrc_Key::InitPin(int index) {
    TPinCfg& pin = Pins[index];
    pin.Options["DOV"].lock = true;
    pin.ChoiceHandlers[1] = [this](TPinCfg& p, TStrings& list) { return GetFnChoices(p, list); };
    pin.ValueHandlers[1] = [this](TPinCfg& p, const AnsiString& text) { OnSetFn(p, text); };
    pin.ValueHandlers[0] = [this](TPinCfg& p, const AnsiString& text) { OnSetIoDir(p, text); };
    if (SKeyCfg >= 0 && SKeyCfg <= 3 && index <= SKeyCfg) {
        SetOption(pin, "IO", 1, true, false);
        SetOption(pin, "Fn.I", fnS, true, false);
        SetOption(pin, "PullHR", 1, false, false);
    } else if (index == 3) {
        // The user may turn P03 into the reset input.
        SetOption(pin, "IO", 0, false, false);
        pin.Options["Fn.I"].value = fnS;
    } else {
        SetOption(pin, "IO", 0, true, false);
        pin.Options["Fn.O"].value = fnBusyH;
        pin.SetDov(0);
    }
}

int TModeSrc_Key::GetFnChoices(TPinCfg& pin, TStrings& list) {
    if (pin.Name.empty() || pin.Name[0] != 'P')
        return pin.GetFn();
    if (pin.GetIoDir() == 0) {
        modesrc::AppendOutputFns(list);
    } else {
        list.push_back("S");
        list.push_back("VOL++");
        list.push_back("VOL--");
        if (pin.Name == "P03")
            list.push_back(modesrc::MsgText("n.RST"));
    }
    return pin.GetFn();
}

void TModeSrc_Key::OnSetFn(TPinCfg& pin, const AnsiString& text) { modesrc::OnSetKeyStyleFn(pin, text, OnFnChanged); }

void TModeSrc_Key::OnSetIoDir(TPinCfg& pin, const AnsiString& text) {
    const int dir = StrToIoDir(textutil::LowerCase(text));
    if (dir == pin.GetIoDir())
        return;
    pin.SetIoDir(dir);
    if (pin.Name == "P03" && dir == 1) {
        SetOption(pin, "Fn.I", fnRst, true, pin.Options["Fn.I"].hide);
        SetOption(pin, "PullHR", 1, true, true);
    }
}

bool TModeSrc_Key::Load(TTreeStream* body) {
    if (!TModeSrc::Load(body))
        return false;
    const int limit = std::min(Project.IoCount, static_cast<int>(Pins.size()));
    int count = 0;
    while (count < limit && Pins[count].GetIoDir() == 1 && Pins[count].Options["Fn.I"].value == fnS)
        ++count;
    if (count >= 1 && count <= 4)
        SKeyCfg = count - 1;
    return true;
}

bool TModeSrc_Key::Save(TTreeStream* body) { return TModeSrc::Save(body); }
