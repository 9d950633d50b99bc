#include "project/step.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "base/appnames.h"
#include "base/stanlist.h"
#include "base/treestream.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/modeview.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/triggertab.h"

namespace {

// printf into a string of any length (listing lines carry file names).
AnsiString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

AnsiString Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    AnsiString out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

// Bit number port * 8 + bit of a pin named P<port><bit>; -1 for a name of
// another shape or a bit beyond the 32-bit word.
int PinBitNumber(const AnsiString& name)
{
    if (name.size() < 3)
        return -1;
    const char port = name[1];
    const char bit = name[2];
    if (port < '0' || port > '9' || bit < '0' || bit > '9')
        return -1;
    const int n = (port - '0') * 8 + (bit - '0');
    return n < 32 ? n : -1;
}

} // namespace

TStep::TStep() = default;

TStep::~TStep()
{
    if (CurrentStep == this)
        CurrentStep = nullptr;
}

bool TStep::CollectOE(std::vector<uint32_t>& list)
{
    const uint32_t mask = CurrentCoder ? CurrentCoder->OutputMask : 0;
    MaskedOE = static_cast<uint32_t>(OE) & mask;
    for (uint32_t word : list)
        if (word == MaskedOE)
            return true;
    list.push_back(MaskedOE);
    return true;
}

bool TStep::ExportCode(SList& list, uint32_t previousOE)
{
    if (!Section)
        return false;
    const bool prefix = CurrentCoder && CurrentCoder->OutputPinCount > 0 && MaskedOE != previousOE;
    if (Section->Codec == stMute) {
        if (prefix)
            list.AddFormat("        OS_%04X; Delay(%d);", MaskedOE, Section->MuteMs);
        else
            list.AddFormat("        Delay(%d);", Section->MuteMs);
        return true;
    }
    const bool flash = Section->Location == slFlash;
    const char* call = flash ? "SpiPlayW" : "   PlayW";
    const AnsiString note = flash ? Format("Sect(%d) in Flash(%d)", Section->GetNumber() + 1, Section->FlashIndex)
                                  : AnsiString();
    const AnsiString name = Section->GetName();
    if (prefix)
        list.AddFormat("        OS_%04X; %s(%s,%d);         // %s %s", MaskedOE, call, Section->Label.c_str(),
                       Section->PlayRate, name.c_str(), note.c_str());
    else
        list.AddFormat("        %s(%s,%d);                  // %s %s", call, Section->Label.c_str(),
                       Section->PlayRate, name.c_str(), note.c_str());
    return true;
}

AnsiString TStep::GetOEText() const
{
    TModeView* mode = GetCurrentModeView();
    if (!mode)
        return AnsiString();
    AnsiString text;
    const int count = mode->GetPinCount();
    for (int i = 0; i < count; ++i) {
        const TPinView* pin = mode->GetPinView(i);
        if (!pin || !pin->IsOutputListed())
            continue;
        const int bitNumber = PinBitNumber(pin->GetPinName());
        if (bitNumber < 0)
            continue;
        const bool on = (static_cast<uint32_t>(OE) & (uint32_t{1} << bitNumber)) != 0;
        AnsiString state;
        if (IsBriskBuild)
            state = on ? pin->GetFnShortName() : pin->GetDovText();
        else
            state = on ? "on" : "  ";
        if (!text.empty())
            text += ", ";
        text += pin->GetPinName() + ":" + state;
    }
    return text.empty() ? text : ", " + text;
}

void TStep::ListLine(SList& list)
{
    if (!Section)
        return;
    AnsiString text;
    const bool mute = Section->Codec == stMute;
    if (!IsBriskBuild) {
        text = mute ? Format("\t\t Silence(%d ms", Section->MuteMs)
                    : Format("\t\t Voice(\"%s\",%d Hz", Section->GetName().c_str(), Section->PlayRate);
    } else if (mute) {
        text = Format("\t\t Mute( %d ms", Section->MuteMs);
    } else {
        const char* word = Section->Location == slFlash ? "PlayInFlash" : "Play";
        text = Format("\t\t %s(\"%s\",%d Hz", word, Section->GetName().c_str(), Section->PlayRate);
    }
    list.Add(text + GetOEText() + ")");
}

int TStep::GetIndex() const { return Group ? Group->IndexOfStep(this) : -1; }

bool TStep::Load(TTreeStream* groupNode)
{
    const AnsiString name = "Step" + std::to_string(GetIndex() + 1);
    TTreeStream* node = groupNode->FindChild(name);
    if (!node) {
        LastError = "cannot read : " + groupNode->GetPath() + "/" + name;
        return false;
    }
    const int index = node->GetInt("SectIdx", -1);
    Section = nullptr;
    if (index < 0 || index >= SectTab.GetCount()) {
        LastError = "cannot read : " + node->GetPath() + " (section index " + std::to_string(index) +
                    " out of range)";
        return false;
    }
    Section = SectTab.GetSection(index);
    OE = node->GetInt("OE", 0);
    return true;
}

bool TStep::Save(TTreeStream* groupNode)
{
    TTreeStream* node = groupNode->AddChild("Step" + std::to_string(GetIndex() + 1));
    node->SetInt("SectIdx", Section ? Section->GetNumber() : -1);
    node->SetInt("OE", OE);
    return true;
}
