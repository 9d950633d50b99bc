#include "modes/modesource.h"

#include <cstdio>
#include <string>

#include "base/exception.h"
#include "base/textutil.h"
#include "base/treestream.h"
#include "modes/modesrc_h1w.h"
#include "modes/modesrc_h1wx8.h"
#include "modes/modesrc_h2w.h"
#include "modes/modesrc_h2wx8.h"
#include "modes/modesrc_h3w.h"
#include "modes/modesrc_h3wx8.h"
#include "modes/modesrc_hpc.h"
#include "modes/modesrc_hpcx8.h"
#include "modes/modesrc_key.h"
#include "modes/modesrc_keyx8.h"
#include "modes/modesrc_matrix.h"
#include "modes/modesrc_matrixx8.h"
#include "modes/modesrc_mp3.h"
#include "modes/modesrc_mp3x8.h"
#include "modes/modesrc_sbt.h"
#include "modes/modesrc_sbtx8.h"
#include "project/header.h"
#include "project/awproject.h"

// The sixteen sources are fixed when the program is built.
TModeSrc* ModeSrcTable[2][8] = {
    {&ModeSrcKey, &ModeSrcH1W, &ModeSrcH2W, &ModeSrcH3W, &ModeSrcHPC, &ModeSrcMatrix, &ModeSrcSBT, &ModeSrcMP3},
    {&ModeSrcKEYx8, &ModeSrcH1Wx8, &ModeSrcH2Wx8, &ModeSrcH3Wx8, &ModeSrcHPCx8, &ModeSrcMATRIXx8, &ModeSrcSBTx8,
     &ModeSrcMP3x8},
};
TModeSrc* CurrentModeSrc = nullptr;
TPinCfg* SelectedPin = nullptr;

namespace {

// Forgets SelectedPin when it points at one of these records, before they go.
void ReleaseSelectedPin(std::vector<TPinCfg>& pins) {
    for (TPinCfg& pin : pins)
        if (SelectedPin == &pin)
            SelectedPin = nullptr;
}

// The project model reaches the current source through its own view; it
// always sees whatever CurrentModeSrc holds at the time.
TModeView* CurrentModeView() { return CurrentModeSrc; }
const bool kModeViewInstalled = (SetModeViewProvider(&CurrentModeView), true);

} // namespace

TModeSrc::TModeSrc() = default;

TModeSrc::~TModeSrc() {
    ReleaseSelectedPin(Pins);
    if (CurrentModeSrc == this)
        CurrentModeSrc = nullptr;
}

int TModeSrc::GetPinCount() const { return static_cast<int>(Pins.size()); }

int TModeSrc::GetSKeyCfg() const { throw Exception(" TModeSrc::GetSKeyCfg(324)"); }
void TModeSrc::SetSKeyCfg(int) { throw Exception(" TModeSrc::SetSKeyCfg(329)"); }
int TModeSrc::GetSKeyCnt() const { throw Exception(" TModeSrc::GetSKeyCnt(334)"); }
int TModeSrc::GetMKeyCfg() const { throw Exception(" TModeSrc::GetMKeyCfg(339)"); }
void TModeSrc::SetMKeyCfg(int) { throw Exception(" TModeSrc::SetMKeyCfg(344)"); }
int TModeSrc::GetMKeyCnt() const { throw Exception(" TModeSrc::GetMKeyCnt(349)"); }

void TModeSrc::CreatePins() {
    // The cells and the selected pin would dangle once the records go.
    Cells.clear();
    ReleaseSelectedPin(Pins);
    Pins.clear();
    Pins.reserve(IoCount > 0 ? static_cast<size_t>(IoCount) : 0);
    for (int i = 0; i < IoCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%02d", i);
        Pins.emplace_back(name);
        Pins.back().OwnerName = Name;
    }
}

bool TModeSrc::Load(TTreeStream* body) {
    TTreeStream* modeSrc = body->Find("ModeSrc");
    if (!modeSrc)
        return false;
    TTreeStream* ioCfg = modeSrc->Find("IoCfg");
    const int count = ioCfg ? ioCfg->GetInt("Count", 0) : 0;
    for (int i = 0; i < count && i < static_cast<int>(Pins.size()); ++i)
        if (TTreeStream* item = ioCfg->Find("Item" + std::to_string(i + 1)))
            Pins[i].LoadFromTree(item);
    return true;
}

bool TModeSrc::Save(TTreeStream* body) {
    TTreeStream* modeSrc = body->FindOrCreate("ModeSrc");
    modeSrc->SetString("Name", ModeToStr(PlayMode));
    TTreeStream* ioCfg = modeSrc->FindOrCreate("IoCfg");
    ioCfg->SetInt("Count", static_cast<int>(Pins.size()));
    for (size_t i = 0; i < Pins.size(); ++i)
        Pins[i].SaveToTree(ioCfg->FindOrCreate("Item" + std::to_string(i + 1)));
    return true;
}

bool TModeSrc::CanEditGroups() const { return false; }

int TModeSrc::FillKeyCountChoices(TStrings& list) {
    list.clear();
    return 0;
}

void TModeSrc::BuildIoCfgGrid() {
    CodeSize = 8000;
    Cells.clear();
    const size_t n = Columns.size();
    const size_t p = Pins.size();
    if (n == 0)
        return;
    Cells.resize((p + 1) * n);
    for (size_t c = 0; c < n; ++c) {
        Cells[c].Column = 0;
        Cells[c].Text = Columns[c].Caption;
    }
    for (size_t i = 0; i < p; ++i) {
        TIoCfgCell& cell = Cells[(i + 1) * n];
        cell.Column = 0;
        cell.Text = Pins[i].Name;
    }
    for (size_t c = 1; c < n; ++c)
        for (size_t r = 1; r <= p; ++r) {
            TIoCfgCell& cell = Cells[r * n + c];
            cell.Column = Columns[c].Column;
            cell.Pin = &Pins[r - 1];
        }
}

int TModeSrc::GetRowCount() const { return static_cast<int>(Columns.size()) - 1; }

TIoCfgCell* TModeSrc::GetCell(int column, int row) {
    if (column < 0 || row < 0)
        return nullptr;
    const long long index = static_cast<long long>(row) * static_cast<long long>(Columns.size()) + column;
    if (index >= static_cast<long long>(Cells.size()))
        return nullptr;
    return &Cells[static_cast<size_t>(index)];
}

TPinCfg* TModeSrc::FindPin(const AnsiString& name) {
    for (TPinCfg& pin : Pins)
        if (textutil::SameText(pin.Name, name))
            return &pin;
    return nullptr;
}

TPinCfg* TModeSrc::GetPinView(int index) {
    if (index < 0 || index >= static_cast<int>(Pins.size()))
        return nullptr;
    return &Pins[static_cast<size_t>(index)];
}

TPinCfg* TModeSrc::GetFirstTriggerPin() {
    for (TPinCfg& pin : Pins)
        if (pin.GetIoDir() == 1)
            return &pin;
    return nullptr;
}

TModeSrc* GetModeSrc(int playMode) {
    if (playMode < 0 || playMode > 7)
        return nullptr;
    return ModeSrcTable[Project.IoCount == 8 ? 1 : 0][playMode];
}

void InitModeSources(const TModeSrc::TPinEvent& onIoDirChanged, const TModeSrc::TPinEvent& onFnChanged) {
    for (auto& row : ModeSrcTable)
        for (TModeSrc* src : row) {
            if (!src)
                continue;
            src->BuildIoCfgGrid();
            src->OnIoDirChanged = onIoDirChanged;
            src->OnFnChanged = onFnChanged;
        }
}
