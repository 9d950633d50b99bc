#include "modes/modesrc_common.h"

#include "base/msgmap.h"
#include "base/textutil.h"
#include "project/header.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace modesrc {

AnsiString MsgText(const char* key) {
    auto it = MsgMap.Texts.find(key);
    return it == MsgMap.Texts.end() ? AnsiString() : it->second;
}

void AppendOutputFns(TStrings& list) {
    for (const char* fn : {"BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL"})
        list.push_back(fn);
}

void SetDovFromFn(TPinCfg& pin, int fn) {
    switch (fn) {
    case fn3Hz:
    case fn6Hz:
    case fnDyna:
    case fnBusyH:
    case fnStopH: pin.SetDov(0); break;
    case fnBusyL:
    case fnStopL: pin.SetDov(1); break;
    default: break;
    }
}

void SetOption(TPinCfg& pin, const char* key, int value, bool lock, bool hide) {
    pin.Options[key] = {value, lock, hide};
}

void ApplyPullHrForFn(TPinCfg& pin, int fn) {
    TPinOption& pull = pin.Options["PullHR"];
    if (fn == fnRst) {
        pull = {1, true, true};
    } else {
        pull.lock = false;
        pull.hide = false;
    }
}

void OnSetKeyStyleFn(TPinCfg& pin, const AnsiString& text, const TModeSrc::TPinEvent& onFnChanged) {
    const int fn = StrToFn(textutil::LowerCase(text));
    if (fn == pin.GetFn())
        return;
    pin.SetFn(fn);
    if (pin.GetIoDir() == 1) {
        if (fn == fnVolUp || fn == fnVolDown || fn == fnRst) {
            SetOption(pin, "Edge", 1, true, pin.Options["Edge"].hide);
            SetOption(pin, "Hold", 0, true, pin.Options["Hold"].hide);
            SetOption(pin, "ReTG", 1, true, pin.Options["ReTG"].hide);
        }
        ApplyPullHrForFn(pin, fn);
    } else {
        SetDovFromFn(pin, fn);
    }
    if (onFnChanged)
        onFnChanged(&pin);
}

std::vector<TColCfg> MsgColumns(std::initializer_list<std::pair<const char*, int>> items) {
    std::vector<TColCfg> columns;
    for (const auto& [key, column] : items)
        columns.push_back({MsgText(key), column});
    return columns;
}

void ResizeKeyTrigger(int groups, bool holdRefresh) {
    // The window holds its refresh while Updating is set; the flag must not
    // stay set when the resize throws.
    struct UpdatingScope {
        bool active;
        explicit UpdatingScope(bool on) : active(on) {
            if (active)
                TriggerTab.Updating = true;
        }
        ~UpdatingScope() {
            if (active)
                TriggerTab.Updating = false;
        }
    } scope(holdRefresh);
    TriggerTab.SetTriggerCount(1);
    if (TTrigger* keyTrigger = TriggerTab.GetTrigger(1))
        keyTrigger->SetGroupCount(groups);
}

void ClearPinTriggerGroups(const TPinCfg& pin) {
    if (TTrigger* trigger = TriggerTab.FindTriggerByPin(pmSBT, pin.Name))
        trigger->ClearGroups();
}

} // namespace modesrc
