#include "project/group.h"

#include <cstdio>
#include <string>

#include "base/appnames.h"
#include "base/exception.h"
#include "base/stanlist.h"
#include "base/treestream.h"
#include "project/header.h"
#include "project/step.h"
#include "project/trigger.h"
#include "project/triggertab.h"

namespace {

constexpr int kMaxSteps = TGroupQ7::MaxSteps;

bool IsHostMode(TPlayMode mode) { return mode >= pmH1W && mode <= pmHPC; }

AnsiString Format(const char* format, int a) __attribute__((format(printf, 1, 0)));
AnsiString Format(const char* format, int a)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

AnsiString Format2(const char* format, int a, int b) __attribute__((format(printf, 1, 0)));
AnsiString Format2(const char* format, int a, int b)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

} // namespace

TGroupQ7::TGroupQ7()
{
    Options["Edge"] = TPinOption{1, false, false};
    Options["Hold"] = TPinOption{0, false, false};
    Options["ReTG"] = TPinOption{1, false, false};
}

TGroupQ7::~TGroupQ7()
{
    ClearSteps();
    if (CurrentGroup == this)
        CurrentGroup = nullptr;
}

TStep* TGroupQ7::GetStep(int index) const
{
    if (index < 0 || index >= GetStepCount())
        return nullptr;
    return Steps[static_cast<size_t>(index)].get();
}

TStep* TGroupQ7::GetLastStep() const { return Steps.empty() ? nullptr : Steps.back().get(); }

TStep* TGroupQ7::AddStep()
{
    Steps.push_back(std::make_unique<TStep>());
    Steps.back()->Group = this;
    return Steps.back().get();
}

void TGroupQ7::DeleteStep(int index)
{
    if (index < 0 || index >= GetStepCount())
        return;
    // Out of the list first, so the step's destructor sees a consistent group.
    std::unique_ptr<TStep> step = std::move(Steps[static_cast<size_t>(index)]);
    Steps.erase(Steps.begin() + index);
}

void TGroupQ7::ClearSteps()
{
    while (!Steps.empty())
        DeleteStep(0);
}

void TGroupQ7::MoveStep(int from, int to)
{
    const int count = GetStepCount();
    if (from < 0 || from >= count)
        throw Exception("List index out of bounds (" + std::to_string(from) + ")");
    if (to < 0 || to >= count)
        throw Exception("List index out of bounds (" + std::to_string(to) + ")");
    if (from == to)
        return;
    std::unique_ptr<TStep> step = std::move(Steps[static_cast<size_t>(from)]);
    Steps.erase(Steps.begin() + from);
    Steps.insert(Steps.begin() + to, std::move(step));
}

int TGroupQ7::IndexOfStep(const TStep* step) const
{
    for (size_t i = 0; i < Steps.size(); ++i)
        if (Steps[i].get() == step)
            return static_cast<int>(i);
    return -1;
}

int TGroupQ7::SetStepCount(int n)
{
    while (GetStepCount() < n)
        AddStep();
    return GetStepCount();
}

bool TGroupQ7::CanAddStep() const { return GetStepCount() < kMaxSteps; }

void TGroupQ7::RemoveSection(const TSect* sect)
{
    for (int i = GetStepCount() - 1; i >= 0; --i)
        if (Steps[static_cast<size_t>(i)]->Section == sect)
            DeleteStep(i);
}

int TGroupQ7::GetIndex() const { return Trigger ? Trigger->IndexOfGroup(this) : -1; }

bool TGroupQ7::CollectOEs(std::vector<uint32_t>& list)
{
    for (auto& step : Steps)
        step->CollectOE(list);
    return true;
}

int TGroupQ7::GetOptionValue(const AnsiString& key) const
{
    const auto it = Options.find(key);
    if (it == Options.end())
        throw Exception(" TGroupQ7::GetOptionValue(612) option not found : " + key);
    return it->second.value;
}

void TGroupQ7::SetOptionValue(const AnsiString& key, int value)
{
    const auto it = Options.find(key);
    if (it == Options.end())
        throw Exception(" TGroupQ7::SetOptionValue(625) option not found : " + key);
    it->second.value = value;
}

AnsiString TGroupQ7::GetTgModeText() const
{
    AnsiString text;
    text += GetEdge() == 1 ? "E" : "L";
    text += GetHold() == 1 ? "H" : "U";
    text += GetReTG() != 0 ? "R" : "I";
    return text;
}

AnsiString TGroupQ7::GetCaption() const
{
    const AnsiString name = Trigger ? Trigger->DisplayName : AnsiString();
    if (name == "PowerOn") {
        const TGroupQ7* first = Trigger->GetGroup(0);
        if (first && first->GetStepCount() > 0)
            return name + " ( " + std::to_string(first->GetStepCount()) + " )";
        return name;
    }
    const int n = GetStepCount();
    const bool brisk = IsBriskBuild;
    switch (PlayMode) {
    case pmKey:
        if (brisk)
            return AnsiString();
        if (n >= 2)
            return Format2("SKey%d :  %d steps", SwIdx, n);
        if (n == 1)
            return Format2("SKey%d :  %d step", SwIdx, n);
        return Format("SKey%d", SwIdx);
    case pmH1W:
    case pmH2W:
    case pmH3W:
    case pmHPC:
        if (!brisk)
            return n > 0 ? Format2("Cmd %02X ( %d )", SwIdx, n) : Format("Cmd %02X", SwIdx);
        if (n == 0)
            return Format("Command %02X", SwIdx);
        if (n == 1)
            return Format("Command %02X : 1 step", SwIdx);
        return Format2("Command %02X : %d steps", SwIdx, n);
    case pmMatrix:
        if (!brisk) {
            if (n >= 2)
                return Format2("MKey%d :  %d steps", SwIdx, n);
            if (n == 1)
                return Format2("MKey%d :  %d step", SwIdx, n);
            return Format("MKey%d", SwIdx);
        }
        if (n >= 2)
            return Format2("Matrix Key%d ( %d steps )", SwIdx, n);
        if (n == 1)
            return Format2("Matrix Key%d ( %d step )", SwIdx, n);
        return Format("Matrix Key%d", SwIdx);
    case pmMP3:
        if (brisk)
            return AnsiString();
        [[fallthrough]];
    case pmSBT:
        return name + "." + (n > 0 ? Format2("Group%d ( %d )", SwIdx, n) : Format("Group%d", SwIdx));
    default:
        return AnsiString();
    }
}

AnsiString TGroupQ7::GetLabel()
{
    TriggerLabel = Trigger ? Trigger->Label : AnsiString();
    if (TriggerLabel == "PowerOn")
        return TriggerLabel + "_Steps";
    if (PlayMode == pmKey)
        return Format("SKey%d", SwIdx);
    if (IsHostMode(PlayMode))
        return Format("Cmd%02X", SwIdx);
    if (PlayMode == pmMatrix)
        return Format("MKey%d", SwIdx);
    if (PlayMode == pmSBT)
        return TriggerLabel + Format("G%d", SwIdx);
    if (PlayMode == pmMP3)
        return Format("G%d", SwIdx);
    return AnsiString();
}

void TGroupQ7::ExportSteps(SList& list)
{
    // Before the first step no masked 16-bit word equals all 32 bits set, so
    // the first step always states its outputs.
    uint32_t previous = 0xFFFFFFFFu;
    for (auto& step : Steps)
        if (step->ExportCode(list, previous))
            previous = step->MaskedOE;
}

bool TGroupQ7::ExportCode(SList& list)
{
    const AnsiString label = GetLabel();
    list.AddFormat("    %s:        // # Group%d ", label.c_str(), GetIndex() + 1);
    list.Add("        //-------------------------");
    list.Add("        //  steps     ( general ) ");
    list.Add("        //-------------------------");
    ExportSteps(list);
    if (IsBriskBuild && bRepeat) {
        list.Add("        delay(4ms); // prevent from WDT-RST");
        list.AddFormat("        goto %s ;", label.c_str());
    } else {
        list.AddFormat("        goto %sEnd ;", TriggerLabel.c_str());
    }
    list.Add("");
    list.Add("    //-------------------------");
    return true;
}

bool TGroupQ7::ExportMatrixCode(SList& list)
{
    list.Add("        //-------------------------");
    list.Add("        //  steps ( matrix ) ");
    list.Add("        //-------------------------");
    ExportSteps(list);
    if (IsBriskBuild && bRepeat) {
        list.Add("        delay(4ms); // prevent from WDT-RST");
        list.AddFormat("        goto Repeat%d ;", SwIdx);
    } else {
        list.AddFormat("        goto MKey%dEnd ;", SwIdx);
    }
    list.Add("");
    list.Add("    //-------------------------");
    return true;
}

bool TGroupQ7::ExportKeyCode(SList& list)
{
    list.AddFormat("Key%d()", GetIndex() + 1);
    list.Add("{");
    list.AddFormat("    // %s", GetTgModeText().c_str());
    list.AddFormat("    Edge = %d ;     Hold = %d ;     ReTG = %d ;", GetEdge(), GetHold(), GetReTG());
    list.Add("");
    list.Add("    //-------------------------");
    list.Add("    //  steps");
    list.Add("    //-------------------------");
    ExportSteps(list);
    list.Add("    //-------------------------");
    list.Add("    ChkGE ;");
    list.Add("}");
    list.Add("    //-------------------------");
    return true;
}

void TGroupQ7::ListSteps(SList& list)
{
    for (auto& step : Steps)
        step->ListLine(list);
}

AnsiString TGroupQ7::OptionLine() const
{
    AnsiString line = GetEdge() == 1 ? "Edge" : "Level";
    line += ", ";
    line += GetHold() == 1 ? "Holdable" : "Unholdable";
    line += ", ";
    line += GetReTG() == 1 ? "Retrigger" : "Non-retrigger";
    return line;
}

void TGroupQ7::ListGroup(SList& list)
{
    if (Steps.empty()) {
        list.AddFormat("\t Group%d( ){\t}", SwIdx);
        return;
    }
    list.AddFormat("\t Group%d( )", SwIdx);
    list.Add("\t {");
    ListSteps(list);
    list.Add("\t }");
}

void TGroupQ7::ListGroupBody(SList& list)
{
    if (Steps.empty()) {
        list.AddFormat("Group%d( ){}", SwIdx);
        return;
    }
    list.AddFormat("Group%d( )", SwIdx);
    list.Add("{");
    ListSteps(list);
    list.Add("}");
}

void TGroupQ7::ListCmd(SList& list)
{
    if (Steps.empty()) {
        list.AddFormat("Cmd %02X( ){ \t }", SwIdx);
        return;
    }
    list.AddFormat("Cmd %02X( )", SwIdx);
    list.Add("{");
    ListSteps(list);
    list.Add("}");
}

void TGroupQ7::ListSKey(SList& list)
{
    if (Steps.empty()) {
        list.AddFormat("SKey%d( ){}", SwIdx);
        return;
    }
    list.AddFormat("SKey%d( )", SwIdx);
    list.Add("{");
    list.Add("\t\t" + OptionLine());
    list.Add("");
    ListSteps(list);
    list.Add("}");
}

void TGroupQ7::ListMKey(SList& list)
{
    if (Steps.empty()) {
        list.AddFormat("MKey%d( ){ \t }", SwIdx);
        return;
    }
    list.AddFormat("MKey%d( )", SwIdx);
    list.Add("{");
    list.Add("\t\t " + OptionLine());
    list.Add("");
    ListSteps(list);
    list.Add("}");
}

bool TGroupQ7::Load(TTreeStream* triggerNode)
{
    const int position = GetIndex();
    const AnsiString name = "Group" + std::to_string(position + 1);
    TTreeStream* node = triggerNode->FindChild(name);
    if (!node) {
        LastError = "cannot read : " + triggerNode->GetPath() + "/" + name;
        return false;
    }
    const int stored = node->GetInt("StepCount", -1);
    SwIdx = node->GetInt("SwIdx", position + 1);
    int count = stored;
    if (stored >= 0) {
        SetOptionValue("Edge", node->GetInt("TgMode.Edge", 1));
        SetOptionValue("Hold", node->GetInt("TgMode.Hold", 0));
        SetOptionValue("ReTG", node->GetInt("TgMode.ReTG", 1));
    } else {
        // Files without a step count hold nothing but their step nodes.
        count = node->GetChildCount();
    }
    if (IsBriskBuild)
        bRepeat = node->GetInt("bRepeat", 0) != 0;
    // A stored count beyond the node's children cannot be met: name the first
    // step node that is missing instead of creating steps for it.
    if (count > node->GetChildCount()) {
        for (int k = 1; k <= count; ++k) {
            const AnsiString stepName = "Step" + std::to_string(k);
            if (!node->FindChild(stepName)) {
                LastError = "cannot read : " + node->GetPath() + "/" + stepName;
                return false;
            }
        }
    }
    if (count > MaxSteps) {
        LastError = "cannot read : " + node->GetPath() + " (" + std::to_string(count) + " steps, at most " +
                    std::to_string(MaxSteps) + ")";
        return false;
    }
    SetStepCount(count);
    for (auto& step : Steps)
        if (!step->Load(node)) {
            LastError = step->LastError;
            return false;
        }
    return true;
}

bool TGroupQ7::Save(TTreeStream* triggerNode)
{
    const AnsiString name = "Group" + std::to_string(GetIndex() + 1);
    TTreeStream* node = triggerNode->FindChild(name);
    if (!node)
        node = triggerNode->AddChild(name);
    node->SetInt("TgMode.Edge", GetEdge());
    node->SetInt("TgMode.Hold", GetHold());
    node->SetInt("TgMode.ReTG", GetReTG());
    node->SetInt("StepCount", GetStepCount());
    node->SetInt("SwIdx", SwIdx);
    if (IsBriskBuild)
        node->SetInt("bRepeat", bRepeat ? 1 : 0);
    for (auto& step : Steps)
        step->Save(node);
    return true;
}
