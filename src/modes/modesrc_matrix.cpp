#include "modes/modesrc_matrix.h"

#include <algorithm>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/textutil.h"
#include "base/treestream.h"
#include "modes/modesrc_common.h"
#include "project/awproject.h"
#include "project/header.h"

using modesrc::SetOption;

TModeSrc_Matrix ModeSrcMatrix;

TModeSrc_Matrix::TModeSrc_Matrix() : TModeSrc_Matrix("Matrix(4i/o)", 4) {}

TModeSrc_Matrix::TModeSrc_Matrix(const AnsiString& name, int ioCount) {
    Name = name;
    IoCount = ioCount;
}

int TModeSrc_Matrix::GetMKeyCfg() const { return MKeyCfg; }

int TModeSrc_Matrix::GetMKeyCnt() const {
    switch (GetMKeyCfg()) {
    case 0: return 4;
    case 1: return 6;
    default: throw Exception("[E0334] Matrix::GetMKeyCnt() not ready !");
    }
}

void TModeSrc_Matrix::SetMKeyCfg(int cfg) {
    if (cfg == MKeyCfg)
        return;
    const int previous = MKeyCfg;
    MKeyCfg = cfg;
    int keys = 0;
    try {
        keys = GetMKeyCnt();
    } catch (...) {
        // A configuration this body cannot hold must not stick: every later
        // layout would fail on it.
        MKeyCfg = previous;
        throw;
    }
    modesrc::ResizeKeyTrigger(keys, false);
    TModeSrc::BuildIoCfgGrid();
    if (Loading)
        return;
    const int count = std::min(Project.IoCount, static_cast<int>(Pins.size()));
    for (int i = 0; i < count; ++i)
        Init_IoPin(i);
}

int TModeSrc_Matrix::FillKeyCountChoices(TStrings& list) {
    list.clear();
    list.push_back(modesrc::MsgText("4io.mkey4"));
    list.push_back(modesrc::MsgText("4io.mkey6"));
    return static_cast<int>(list.size());
}

void TModeSrc_Matrix::BuildIoCfgGrid() {
    CreatePins();
    Columns = modesrc::MsgColumns({{"col.modesrc.IoPins", 0},
                                   {"col.modesrc.io", 1},
                                   {"col.modesrc.function", 2},
                                   {"col.modesrc.pullH", 7}});
    if (IsBriskBuild)
        Columns.push_back({modesrc::MsgText("col.modesrc.dov"), 8});
    MKeyCfg = 99;
    SetMKeyCfg(0);
}

void TModeSrc_Matrix::BindPin(TPinCfg& pin) {
    pin.Options["DOV"].lock = true;
    pin.ChoiceHandlers[1] = [this](TPinCfg& p, TStrings& list) { return GetFnChoices(p, list); };
    pin.ValueHandlers[1] = [this](TPinCfg& p, const AnsiString& text) { OnSetFn(p, text); };
    pin.ValueHandlers[0] = [this](TPinCfg& p, const AnsiString& text) { OnSetIoDir(p, text); };
}

void TModeSrc_Matrix::ApplyScanIn(TPinCfg& pin) {
    SetOption(pin, "IO", 1, true, false);
    SetOption(pin, "Fn.I", fnScanIn, true, pin.Options["Fn.I"].hide);
}

void TModeSrc_Matrix::ApplyScanOut(TPinCfg& pin) {
    SetOption(pin, "IO", 0, true, false);
    SetOption(pin, "Fn.O", fnScanOut, true, pin.Options["Fn.O"].hide);
}

void TModeSrc_Matrix::ApplyFreeP03(TPinCfg& pin, bool unlockFn) {
    SetOption(pin, "IO", 1, false, false);
    TPinOption& fnIn = pin.Options["Fn.I"];
    fnIn.value = fnRst;
    if (unlockFn)
        fnIn.lock = false;
    SetOption(pin, "Fn.O", fnBusyH, false, pin.Options["Fn.O"].hide);
    TPinOption& pull = pin.Options["PullHR"];
    pull.lock = true;
    pull.hide = true;
    pin.SetDov(0);
}

void TModeSrc_Matrix::Init_IoPin(int index) {
    TPinCfg& pin = Pins[index];
    BindPin(pin);
    const int cfg = GetMKeyCfg();
    if (cfg != 0 && cfg != 1)
        throw Exception("[E0254] Matrix::Init_IoPin() not ready !");
    const int scanIns = cfg == 0 ? 2 : 3;
    if (index < scanIns)
        ApplyScanIn(pin);
    else if (index == scanIns)
        ApplyScanOut(pin);
    else
        ApplyFreeP03(pin, false);
}

int TModeSrc_Matrix::GetFnChoices(TPinCfg& pin, TStrings& list) {
    if (pin.Name.empty() || pin.Name[0] != 'P')
        return pin.GetFn();
    if (pin.GetIoDir() == 0) {
        modesrc::AppendOutputFns(list);
    } else {
        list.push_back("VOL++");
        list.push_back("VOL--");
        if (pin.Name == "P03")
            list.push_back(modesrc::MsgText("n.RST"));
    }
    return pin.GetFn();
}

void TModeSrc_Matrix::OnSetFn(TPinCfg& pin, const AnsiString& text) {
    modesrc::OnSetKeyStyleFn(pin, text, OnFnChanged);
}

void TModeSrc_Matrix::OnSetIoDir(TPinCfg& pin, const AnsiString& text) {
    const int dir = StrToIoDir(textutil::LowerCase(text));
    if (dir == pin.GetIoDir())
        return;
    pin.SetIoDir(dir);
    if (dir == 1) {
        if (pin.Name == "P03") {
            pin.Options["Fn.I"].value = fnRst;
            SetOption(pin, "PullHR", 1, true, true);
        } else {
            pin.Options["Fn.I"].value = fnVolUp;
            SetOption(pin, "PullHR", 1, false, false);
        }
    }
    if (OnIoDirChanged)
        OnIoDirChanged(&pin);
}

bool TModeSrc_Matrix::Load(TTreeStream* body) {
    if (!TModeSrc::Load(body))
        return false;
    const int keyCount = body->Find("ModeSrc")->GetInt("KeyCnt", 4);
    int cfg = -1;
    switch (keyCount) {
    case 4: cfg = 0; break;
    case 6: cfg = 1; break;
    case 9: cfg = 2; break;
    case 12: cfg = 3; break;
    case 16: cfg = 4; break;
    case 20: cfg = 5; break;
    default: return true;
    }
    // The pins stay as the file stores them; only the trigger and the cells
    // follow the configuration. The flag must not outlive a refused count.
    struct LoadingScope {
        bool& flag;
        explicit LoadingScope(bool& f) : flag(f) { flag = true; }
        ~LoadingScope() { flag = false; }
    } scope(Loading);
    SetMKeyCfg(cfg);
    return true;
}

bool TModeSrc_Matrix::Save(TTreeStream* body) {
    if (!TModeSrc::Save(body))
        return false;
    body->Find("ModeSrc")->SetInt("KeyCnt", GetMKeyCnt());
    return true;
}
