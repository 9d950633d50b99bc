#pragma once
// Pieces every play-mode source shares: the output function list, the rule
// that ties an output's resting level to its function, the key-style input
// function rules of the Key and Matrix modes, message-map columns, and the
// two calls into the trigger table that the key and SBT modes make.
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/ansistr.h"
#include "modes/iocfgcell.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"

namespace modesrc {

// The message-map text of a key; empty when the map does not hold it.
AnsiString MsgText(const char* key);

// "BusyH", "BusyL", "3Hz", "6Hz", "Dyna", "StopH", "StopL", appended.
void AppendOutputFns(TStrings& list);

// Sets "DOV" from an output function: low for 3Hz, 6Hz, Dyna, BusyH and
// StopH, high for BusyL and StopL; other codes and the lock stay as they are.
void SetDovFromFn(TPinCfg& pin, int fn);

// Sets value, lock and hide of one option at once.
void SetOption(TPinCfg& pin, const char* key, int value, bool lock, bool hide);

// "PullHR" of an input whose function changed: the reset input gets 1,
// locked and hidden; every other function unlocks and shows it, value kept.
void ApplyPullHrForFn(TPinCfg& pin, int fn);

// The Key and Matrix function handler: unchanged picks do nothing; volume
// keys and the reset input fix edge, unhold and retrigger; outputs follow the
// resting-level rule; a real change fires onFnChanged once.
void OnSetKeyStyleFn(TPinCfg& pin, const AnsiString& text, const TModeSrc::TPinEvent& onFnChanged);

// Columns captioned from the message map: (caption key, option column).
std::vector<TColCfg> MsgColumns(std::initializer_list<std::pair<const char*, int>> items);

// The trigger table holds the power-on trigger and one key trigger with
// `groups` groups afterwards. With holdRefresh the table's Updating flag is
// set while it happens (and cleared on every path).
void ResizeKeyTrigger(int groups, bool holdRefresh);

// Deletes every group of the SBT trigger of the pin; nothing when the table
// has no trigger for it.
void ClearPinTriggerGroups(const TPinCfg& pin);

} // namespace modesrc
