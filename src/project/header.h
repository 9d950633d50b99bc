#pragma once
// The small vocabularies shared by the pin configuration, the mode sources,
// the project file and the main window: play modes, the IO count, the
// two-valued pin options with their display words, and the words of the pin
// functions. Edition- and language-dependent words come from the message map.
#include "base/ansistr.h"

// ---- Play modes -------------------------------------------------------------

using TPlayMode = int;

constexpr TPlayMode pmKey = 0;    // coded keys
constexpr TPlayMode pmH1W = 1;    // host, 1-wire serial
constexpr TPlayMode pmH2W = 2;    // host, 2-wire serial
constexpr TPlayMode pmH3W = 3;    // host, 3-wire serial
constexpr TPlayMode pmHPC = 4;    // host, pulse counting
constexpr TPlayMode pmMatrix = 5; // key matrix
constexpr TPlayMode pmSBT = 6;    // one trigger per pin ("Direct TG")
constexpr TPlayMode pmMP3 = 7;    // player keys
constexpr TPlayMode pmNone = 999;

// The current play mode of the whole program; 0 at start.
extern TPlayMode PlayMode;

// Number of IO pins of the chip body: 4 (8-pin package) or 8 (16-pin package).
using TIoCount = int;

// ---- Two-valued pin options -------------------------------------------------

using TIoDir = int;  // 0 output, 1 input
using TEdge = int;   // 0 level, 1 edge
using THold = int;   // 0 unhold, 1 hold
using TReTG = int;   // 0 irretrigger, 1 retrigger
using TPullHR = int; // 0 floating, 1 10k/1m
using TDOV = int;    // 0 low, 1 high
using TOnOff = int;  // 0 off, 1 on

// Display words of the options, empty until LoadIoOptionTexts fills them.
extern AnsiString HoldText;        // "n.hold"
extern AnsiString UnholdText;      // "n.unhold"
extern AnsiString EdgeText;        // "n.edge"
extern AnsiString LevelText;       // "n.level"
extern AnsiString RetriggerText;   // "n.retrigger"
extern AnsiString IrretriggerText; // "n.irretrigger"
extern AnsiString InputText;       // "n.input"
extern AnsiString OutputText;      // "n.output"
extern AnsiString OnText;          // "n.onoff_on"
extern AnsiString OffText;         // "n.onoff_off"
extern AnsiString EnabledText;     // "n.enabled", a second word for true
extern AnsiString DisabledText;    // "n.disabled"

// Fills the twelve option words from the message map (a missing key gives an
// empty word).
void LoadIoOptionTexts();

// ---- Pin functions ----------------------------------------------------------

using TPinFn = int;

constexpr TPinFn fnOut = 0;
constexpr TPinFn fnTG = 1;
constexpr TPinFn fnMKey = 2;
constexpr TPinFn fnVolUp = 3;
constexpr TPinFn fnVolDown = 4;
constexpr TPinFn fnRst = 5; // word: message text of "n.RST"
constexpr TPinFn fn3Hz = 6;
constexpr TPinFn fn6Hz = 7;
constexpr TPinFn fnDyna = 8;
constexpr TPinFn fnBusyH = 9;
constexpr TPinFn fnBusyL = 10;
constexpr TPinFn fnStopH = 11;
constexpr TPinFn fnStopL = 12;
constexpr TPinFn fnS = 13;
constexpr TPinFn fnRx = 14;
constexpr TPinFn fnSCLK = 15;
constexpr TPinFn fnCS = 16; // word: message text of "n.CS"
constexpr TPinFn fnSDATA = 17;
constexpr TPinFn fnPlayPause = 18;
constexpr TPinFn fnPlayStop = 19;
constexpr TPinFn fnForward = 20;
constexpr TPinFn fnBackward = 21;
constexpr TPinFn fnSKey = 22;
constexpr TPinFn fnScanIn = 23;  // no word in this vocabulary
constexpr TPinFn fnScanOut = 24; // no word in this vocabulary

// ---- Converters -------------------------------------------------------------
// Comparisons are exact and case-sensitive (callers lower-case and trim cell
// texts first), except the "n.RST" and "n.CS" words in StrToFn. An empty text
// never matches a word, even one that the message map left empty. A converter
// that meets a text or value outside its vocabulary throws Exception with a
// text like " StrToIoDir(149) not ready !" and changes nothing.

// The mode's name: fixed words in the normal edition, the "ap.*" message
// texts in the Brisk edition; "?" for every other value.
AnsiString ModeToStr(TPlayMode mode);
// The mode a name stands for; 999 when it names none. Never throws.
TPlayMode StrToMode(const AnsiString& text);

TIoDir StrToIoDir(const AnsiString& text);
TEdge StrToEdge(const AnsiString& text);
THold StrToHold(const AnsiString& text);
TReTG StrToReTG(const AnsiString& text);
TPullHR StrToPullHR(const AnsiString& text);
TDOV StrToDOV(const AnsiString& text);
// True for OnText or EnabledText; false for anything else. Never throws.
bool StrToBool(const AnsiString& text);

AnsiString oEdgeToStr(TEdge value);
AnsiString oHoldToStr(THold value);
AnsiString oReTgToStr(TReTG value);

// Lower-case word to function code (codes 0 to 22).
TPinFn StrToFn(const AnsiString& text);
// Function code 0 to 22 to its word. These words ("mKey", "DYNA") differ from
// the pin configuration's own display texts on purpose; keep them apart.
AnsiString FnToStr(TPinFn fn);
