#include "modes/modesrc_matrixx8.h"

#include "modes/modesrc_common.h"

TModeSrc_MATRIXx8 ModeSrcMATRIXx8;

namespace {

enum class TRole { ScanIn, ScanOut, Free };

// Roles of P00 to P07 in configurations 0 to 5.
constexpr TRole I = TRole::ScanIn, O = TRole::ScanOut, F = TRole::Free;
constexpr TRole kRoles[6][8] = {
    {I, I, O, F, F, F, F, F},
    {I, I, I, O, F, F, F, F},
    {I, I, I, F, O, O, F, F},
    {I, I, I, F, O, O, O, F},
    {I, I, I, F, I, O, O, O},
    {I, I, I, I, O, O, O, O},
};

} // namespace

TModeSrc_MATRIXx8::TModeSrc_MATRIXx8() : TModeSrc_Matrix("Matrix(8i/o)", 8) {}

int TModeSrc_MATRIXx8::GetMKeyCnt() const {
    static const int kKeys[6] = {4, 6, 9, 12, 16, 20};
    const int cfg = GetMKeyCfg();
    return cfg >= 0 && cfg <= 5 ? kKeys[cfg] : 4;
}

int TModeSrc_MATRIXx8::FillKeyCountChoices(TStrings& list) {
    list.clear();
    for (const char* key : {"8io.mkey4", "8io.mkey6", "8io.mkey9", "8io.mkey12", "8io.mkey16", "8io.mkey20"})
        list.push_back(modesrc::MsgText(key));
    return static_cast<int>(list.size());
}

void TModeSrc_MATRIXx8::Init_IoPin(int index) {
    TPinCfg& pin = Pins[index];
    BindPin(pin);
    const int cfg = GetMKeyCfg();
    const TRole role = cfg >= 0 && cfg <= 5 && index < 8 ? kRoles[cfg][index] : TRole::Free;
    switch (role) {
    case TRole::ScanIn: {
        ApplyScanIn(pin);
        TPinOption& pull = pin.Options["PullHR"];
        pull.lock = false;
        pull.hide = false;
        break;
    }
    case TRole::ScanOut:
        ApplyScanOut(pin);
        pin.Options["PullHR"].hide = true;
        break;
    case TRole::Free:
        if (pin.Name == "P03") {
            ApplyFreeP03(pin, true);
        } else {
            modesrc::SetOption(pin, "IO", 0, false, false);
            modesrc::SetOption(pin, "Fn.O", fnBusyH, false, pin.Options["Fn.O"].hide);
            pin.SetDov(0);
        }
        break;
    }
}
