#include "modes/iocfgcell.h"

#include "project/header.h"
#include "project/trigger.h"
#include "project/triggertab.h"

AnsiString TIoCfgCell::GetText() const {
    if (Column == 0)
        return Text;
    return Pin ? Pin->GetText(Column) : AnsiString();
}

int TIoCfgCell::GetChoices(TStrings& list) const {
    list.clear();
    if (!Pin)
        return -1;
    return Pin->GetChoices(Column, list);
}

void TIoCfgCell::SetValue(const AnsiString& text) const {
    if (Pin)
        Pin->SetValue(Column, text);
}

int TIoCfgCell::GetColor() const {
    if (Pin && PlayMode == pmSBT && CurrentTrigger && Pin->Name == CurrentTrigger->DisplayName)
        return 0xFAD9CD;
    return 0xFFFFFF;
}
