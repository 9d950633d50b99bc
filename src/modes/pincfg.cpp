#include "modes/pincfg.h"

#include <algorithm>
#include <climits>
#include <string>
#include <utility>

#include "base/exception.h"
#include "base/msgmap.h"
#include "base/textutil.h"
#include "base/treestream.h"

namespace {

// The option key of each grid column; column 2 depends on the direction.
const char* const kColumnKeys[9] = {nullptr, "IO", "Fn.I", "OnOff", "Edge", "Hold", "ReTG", "PullHR", "DOV"};

constexpr int kLastFn = 24;

struct FnTexts {
    const char* text;
    const char* token;
    const char* shortName;
};

// Texts of the function codes 0 to 24; codes 5 and 16 take their text from
// the message map.
const FnTexts kFnTexts[kLastFn + 1] = {
    {"OUT", "", ""},
    {"TG", "", ""},
    {"MKey", "", ""},
    {"VOL++", "", ""},
    {"VOL--", "", ""},
    {nullptr, "", ""},
    {"3Hz", "Hz", "3Hz"},
    {"6Hz", "HzX2", "6Hz"},
    {"Dyna", "Dyna", "Dynamic"},
    {"BusyH", "1", "BZH"},
    {"BusyL", "0", "BZL"},
    {"StopH", "STH", "STH"},
    {"StopL", "STL", "STL"},
    {"S", "", ""},
    {"Rx", "", ""},
    {"SCLK", "", ""},
    {nullptr, "", ""},
    {"SDATA", "", ""},
    {"Play/Pause", "", ""},
    {"Play/Stop", "", ""},
    {"Forward", "", ""},
    {"Backward", "", ""},
    {"SKey", "", ""},
    {"Scan In", "", ""},
    {"Scan Out", "", ""},
};

AnsiString MsgText(const char* key) {
    auto it = MsgMap.Texts.find(key);
    return it == MsgMap.Texts.end() ? AnsiString() : it->second;
}

// The highest value a stored option may take; -1 for keys this program does
// not define (kept as they are).
int MaxValueOf(const AnsiString& key) {
    if (key == "Fn.I" || key == "Fn.O")
        return kLastFn;
    static const char* const twoValued[] = {"IO", "OnOff", "Edge", "Hold", "ReTG", "PullHR", "DOV"};
    for (const char* k : twoValued)
        if (key == k)
            return 1;
    return -1;
}

// n when the name is "Item" followed by n in canonical decimal (the form a
// lookup of "Item<n>" matches, letter case aside), else 0.
long long ItemNumber(const AnsiString& name) {
    if (name.size() < 5 || name.size() > 14 || !textutil::SameText(name.substr(0, 4), "Item"))
        return 0;
    if (name[4] == '0')
        return 0;
    long long n = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

} // namespace

TPinCfg::TPinCfg(const AnsiString& name) : Name(name) {
    Options["IO"] = {1, false, false};
    Options["Fn.I"] = {fnTG, false, false};
    Options["Fn.O"] = {fnBusyH, false, false};
    Options["OnOff"] = {0, false, false};
    Options["Edge"] = {1, false, false};
    Options["Hold"] = {0, false, false};
    Options["ReTG"] = {1, false, false};
    Options["PullHR"] = {1, false, false};
    Options["DOV"] = {0, false, false};
}

int TPinCfg::Value(const char* key) const {
    auto it = Options.find(key);
    return it == Options.end() ? 0 : it->second.value;
}

int TPinCfg::GetFn() const { return GetIoDir() == 1 ? Value("Fn.I") : Value("Fn.O"); }

void TPinCfg::SetFn(int fn) { Options[GetIoDir() == 1 ? "Fn.I" : "Fn.O"].value = fn; }

void TPinCfg::SetOnOff(int v) {
    Options["OnOff"].value = v;
    if (v == 1) {
        for (auto [key, value] : {std::pair{"Edge", 1}, {"Hold", 0}, {"ReTG", 1}}) {
            TPinOption& opt = Options[key];
            opt.value = value;
            opt.lock = true;
        }
    } else {
        Options["Edge"].lock = false;
        Options["Hold"].lock = false;
        Options["ReTG"].lock = false;
    }
}

AnsiString TPinCfg::GetText(int column) const {
    if (column < 1 || column > 8)
        throw Exception(" TPinCfg::GetText(164) [E0186] not ready !");
    const bool input = GetIoDir() == 1;
    const char* key = column == 2 ? (input ? "Fn.I" : "Fn.O") : kColumnKeys[column];
    TPinOption opt;
    if (auto it = Options.find(key); it != Options.end())
        opt = it->second;

    AnsiString text;
    if (opt.lock)
        text = "#";
    if (opt.hide)
        text = "?";

    switch (column) {
    case 1: return text + oIoDirToStr(opt.value);
    case 2: return text + oFnToStr(opt.value);
    default: break;
    }
    if (input) {
        switch (column) {
        case 3: return text + oOnOffToStr(opt.value);
        case 4: return text + oEdgeToStr(opt.value);
        case 5: return text + oHoldToStr(opt.value);
        case 6: return text + oReTgToStr(opt.value);
        case 7: return text + oPullHrToStr(opt.value);
        default: return "?";
        }
    }
    if (column == 8)
        return text + oDovToStr(opt.value);
    return "?";
}

int TPinCfg::PairChoices(int column, const AnsiString& text0, const AnsiString& text1, int value, TStrings& list) {
    if (const auto& handler = ChoiceHandlers[column - 1])
        return handler(*this, list);
    list.push_back(text0);
    list.push_back(text1);
    return value;
}

int TPinCfg::GetIoDirChoices(TStrings& list) { return PairChoices(1, OutputText, InputText, GetIoDir(), list); }

int TPinCfg::GetFnChoices(TStrings& list) {
    const auto& handler = ChoiceHandlers[1];
    if (!handler)
        return -1;
    handler(*this, list);
    return FindListIndex(list, FnToStr(GetFn()));
}

int TPinCfg::GetOnOffChoices(TStrings& list) { return PairChoices(3, OffText, OnText, GetOnOff(), list); }
int TPinCfg::GetEdgeChoices(TStrings& list) { return PairChoices(4, LevelText, EdgeText, GetEdge(), list); }
int TPinCfg::GetHoldChoices(TStrings& list) { return PairChoices(5, UnholdText, HoldText, GetHold(), list); }
int TPinCfg::GetReTgChoices(TStrings& list) {
    return PairChoices(6, IrretriggerText, RetriggerText, GetReTg(), list);
}
int TPinCfg::GetPullHrChoices(TStrings& list) { return PairChoices(7, "floating", "10K/1M", GetPullHr(), list); }
int TPinCfg::GetDovChoices(TStrings& list) { return PairChoices(8, "low", "high", GetDov(), list); }

int TPinCfg::GetChoices(int column, TStrings& list) {
    list.clear();
    switch (column) {
    case 1: return GetIoDirChoices(list);
    case 2: return GetFnChoices(list);
    case 3: return GetOnOffChoices(list);
    case 4: return GetEdgeChoices(list);
    case 5: return GetHoldChoices(list);
    case 6: return GetReTgChoices(list);
    case 7: return GetPullHrChoices(list);
    case 8: return GetDovChoices(list);
    default: return -1;
    }
}

int TPinCfg::FindListIndex(const TStrings& list, const AnsiString& text) {
    for (size_t i = 0; i < list.size(); ++i)
        if (textutil::SameText(list[i], text))
            return static_cast<int>(i);
    return -1;
}

void TPinCfg::SetValue(int column, const AnsiString& text) {
    const AnsiString t = textutil::Trim(textutil::LowerCase(text));
    switch (column) {
    case 1:
        if (ValueHandlers[0])
            ValueHandlers[0](*this, t);
        else
            SetIoDir(StrToIoDir(t));
        return;
    case 2:
        if (ValueHandlers[1])
            ValueHandlers[1](*this, t);
        else
            SetFn(StrToFn(t));
        return;
    case 3: SetOnOff(StrToBool(t) ? 1 : 0); return;
    case 4: SetEdge(StrToEdge(t)); return;
    case 5: SetHold(StrToHold(t)); return;
    case 6: SetReTg(StrToReTG(t)); return;
    case 7: SetPullHr(StrToPullHR(t)); return;
    case 8: SetDov(StrToDOV(t)); return;
    default: throw Exception(" TPinCfg::SetValue(514) not ready ");
    }
}

AnsiString TPinCfg::oIoDirToStr(int v) {
    switch (v) {
    case 0: return OutputText;
    case 1: return InputText;
    default: throw Exception(" TPinCfg::oIoDirToStr(61) not ready !");
    }
}

AnsiString TPinCfg::oFnToStr(int fn) {
    if (fn < 0 || fn > kLastFn)
        throw Exception(" TPinCfg::oFnToStr(101) not ready !");
    if (fn == fnRst)
        return MsgText("n.RST");
    if (fn == fnCS)
        return MsgText("n.CS");
    return kFnTexts[fn].text;
}

AnsiString TPinCfg::oOnOffToStr(int v) {
    switch (v) {
    case 0: return "";
    case 1: return OnText;
    default: throw Exception(" TPinCfg::oOnOffToStr(114) not ready !");
    }
}

AnsiString TPinCfg::oPullHrToStr(int v) {
    switch (v) {
    case 0: return "floating";
    case 1: return "10K/1M";
    default: throw Exception(" TPinCfg::oPullHrToStr(126) not ready !");
    }
}

AnsiString TPinCfg::oDovToStr(int v) {
    switch (v) {
    case 0: return "low";
    case 1: return "high";
    default: throw Exception(" TPinCfg::oDovToStr(138) not ready !");
    }
}

void TPinCfg::GetPortBit(int& port, int& bit) const {
    port = Name.size() > 1 ? Name[1] - '0' : 0;
    bit = Name.size() > 2 ? Name[2] - '0' : 0;
}

AnsiString TPinCfg::GetFnToken() const {
    if (GetIoDir() == 1)
        return "{system error $520}";
    const int fn = Value("Fn.O");
    return fn >= fn3Hz && fn <= fnStopL ? kFnTexts[fn].token : "";
}

AnsiString TPinCfg::GetFnShortName() const {
    if (GetIoDir() == 1)
        return "?";
    const int fn = Value("Fn.O");
    return fn >= fn3Hz && fn <= fnStopL ? kFnTexts[fn].shortName : "";
}

AnsiString TPinCfg::GetDovText() const { return GetDov() != 0 ? "high" : "low"; }

bool TPinCfg::SaveToTree(TTreeStream* node) const {
    node->SetString("Name", Name);
    int n = 0;
    for (const auto& [key, opt] : Options) {
        ++n;
        TTreeStream* item = node->AddChild("Item" + std::to_string(n));
        item->SetString("Name", key);
        item->SetInt("value", opt.value);
        item->SetInt("lock", opt.lock ? 1 : 0);
        item->SetInt("hide", opt.hide ? 1 : 0);
    }
    node->SetInt("Count", n);
    return true;
}

bool TPinCfg::LoadFromTree(TTreeStream* node) {
    if (node->GetString("Name") != Name)
        throw Exception(" TPinCfg::LoadFromTree(592) pin mismatched !");
    const int count = node->GetInt("Count", 0);

    // The items "Item1".."Item<Count>" that exist, each the first child of its
    // name. Walking the children rather than counting up to Count keeps a
    // damaged Count from making the load run for ages.
    std::map<long long, TTreeStream*> items;
    for (int i = 0; i < node->GetChildCount(); ++i) {
        TTreeStream* child = node->GetChild(i);
        const long long n = ItemNumber(child->GetName());
        if (n >= 1 && n <= count)
            items.emplace(n, child); // keeps the first of a name
    }

    // Everything is read and checked before anything changes, so a refused
    // node leaves the pin as it was.
    std::vector<std::pair<AnsiString, TPinOption>> read;
    read.reserve(items.size());
    for (const auto& [n, item] : items) {
        AnsiString key = item->GetString("Name");
        TPinOption opt;
        opt.value = item->GetInt("value", 0);
        opt.lock = item->GetInt("lock", 0) != 0;
        opt.hide = item->GetInt("hide", 0) != 0;
        const int max = MaxValueOf(key);
        if (max >= 0 && (opt.value < 0 || opt.value > max))
            throw Exception("invalid pin option : " + Name + "/" + key + " = " + std::to_string(opt.value));
        read.emplace_back(std::move(key), opt);
    }
    for (auto& [key, opt] : read)
        Options[key] = opt;
    return true;
}
