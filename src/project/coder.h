#pragma once
// The source generator's framework: the coder of each play mode with its
// option block, its template sections and the output bookkeeping that the
// steps read, and the parts of the generated chip program that every mode
// writes alike. The mode coders themselves belong to the generator, which
// sits above the project model; they derive from TCoder and hand their
// objects to SetModeCoder, so that callers here reach them only through
// GetModeCoder and CurrentCoder. Pins are read through the project's view of
// the current mode source (project/modeview.h).
#include <cstdint>
#include <vector>

#include "base/ansistr.h"
#include "base/stanlist.h"
#include "project/header.h"

class TPinView;

// The line that closes every block of the generated program: two slashes and
// 53 hyphens.
extern const char* const QxSeparator;

// The hardware-acceleration request of the generated program: an enable flag
// and the list of codec words (and "VolCtrl") that WriteOptions refills.
struct TQxHwACC {
    int32_t Enable = 1; // the window always sets it before a build
    SList Lines;
};

// A block the window keeps for the chip's RAM code; the generator writes
// nothing from it.
struct TQxRamCode {
    int32_t Enable = 0;
    SList Lines;
};

// The project options a coder carries, and the values derived from the pins
// for the generated source. The project file keeps the user's options under
// the node "Options" (keys in brackets); a fresh block holds the values that a
// file without the key gives.
struct TQxOptions {
    int32_t DebounceTime = 16;    // key debounce in ms ("DebounceTime")
    uint32_t PullHigh = 0xFFFF;   // bit clear for a floating input; derived
    int32_t ResetPin = 0;         // an input is the reset input; derived
    int32_t AnyOnOff = 0;         // an input has its on/off option set; derived
    int32_t AnyHold = 0;          // a trigger group is holdable; derived
    AnsiString ForcedPin;         // "O1:P01,TG1:P00"...; derived
    int32_t SbtLoop = 0;          // ("SBT.Loop")
    int32_t ExtAmp = 0;           // external amplifier ("ExtAMP")
    AnsiString AmpVolume;         // amplifier volume text ("AmpVolume")
    AnsiString Lvr = "2.0V";      // low-voltage reset text ("LVR")
    int32_t VolLevels = 16;       // ("Vol.Levels")
    int32_t VolDefault = 16;      // power-on volume in levels ("Vol.Default")
    int32_t VolWarp = 0;          // ("Vol.Warp")
    int32_t VolCtrl = 0;          // the program handles volume keys or commands
    int32_t Pop = 0;              // power-on play ("POP")
    int32_t PopLoop = 0;          // power-on play loops ("POP.Loop")
    float Loudness = 1.0f;        // 1.25 for the "High" amplifier volume
    TQxHwACC HwACC;
    TQxRamCode RamCode;

    // Volume levels as the generated program may use them: 16, 8 or 4;
    // any other count is taken as 16, so no volume step is 0.
    int32_t GetVolLevels() const;
    // 16 / levels: the step of one volume level on the chip's 16-step scale.
    int32_t GetVolStep() const { return 16 / GetVolLevels(); }
    // The power-on volume, kept within 1 .. levels.
    int32_t GetVolDefault() const;
    // Brings levels and default volume into those ranges.
    void NormalizeVolume();
};

class TCoder {
public:
    virtual ~TCoder();
    TCoder(const TCoder&) = delete;
    TCoder& operator=(const TCoder&) = delete;

    // The template sections, one per marker; each holds its marker line
    // followed by the section's lines, or nothing when the template has none.
    SList TplBody;            // "$body": read, never written
    SList TplOption;          // "$option": starts the option block
    SList TplFile;            // "$file": read, never written
    SList TplOutput;          // "$output": read, never written
    SList TplProtocolCmdMap;  // "$ProtocolCmdMap": read, never written
    SList TplPath;            // "$path": the program body's head
    SList TplMacro;           // "$macro"

    // The generated file, line by line.
    SList Lines;

    // Trigger inputs counted while preparing ("DirectTG").
    int32_t DirectTgCount = 0;
    // Output pins whose states the generated code switches; step lines carry
    // an output-state prefix only while this is above 0.
    int32_t OutputPinCount = 0;
    // Bit (port * 8 + bit) of every such pin; steps keep only these bits of
    // their output-enable word.
    uint32_t OutputMask = 0;
    // "cdr.SKey" ... "cdr.SBT"; names the coder, read by nothing.
    AnsiString TemplateName;

    // The options of this mode; a play-mode change switches to another
    // coder's block.
    TQxOptions Options;

    // The distinct masked output words of all steps in order of first use.
    std::vector<uint32_t> OutputStates;
    // Variables that "PowerOn( )" sets to 0.
    std::vector<AnsiString> PowerOnVars;

    // ---- the operations GenerateQxCode calls, in its order of slots ----

    // Hands the mode's template to LoadTemplate. A coder without a template
    // starts from empty sections, which is what this base does.
    virtual bool LoadModeTemplate();
    // "$Body", the part number, an empty line, the separator.
    virtual bool WriteBody();
    // The template's "$option" section and the option lines every mode writes.
    virtual bool WriteOptions();
    // "$File" with the voice-file list of the OTP sections. Throws
    // Exception when a section's name or path would break the source.
    virtual bool WriteFiles();
    // "$output" with the default line and one line per output state; nothing
    // without output pins. Throws Exception, naming the pin, when an output
    // pin has no output function.
    virtual bool WriteOutput();
    virtual bool WriteInput();
    virtual bool WriteSeparator();
    // The program body; every mode writes its own.
    virtual bool WritePath();
    virtual bool WriteExtraSection();
    // The template's "$macro" section, an empty line, the separator.
    virtual bool WriteMacros();
    // The n-th trigger input (n from 1); none here.
    virtual TPinView* GetInputPin(int n);
    // The n-th output pin with an output function (n from 1); null past the
    // last.
    virtual TPinView* GetOutputPin(int n);
    // Runs on the current coder before the source is written. This part
    // clears the counts and derived options and reads the inputs' reset,
    // on/off and pull-high options; each mode's override calls it first and
    // then counts its pins and collects the output states.
    virtual bool PrepareForQxCode();

    // ---- the framework ----

    // Writes the whole file: loads the template, calls the writers in their
    // fixed order and saves the lines (CR LF, bytes as they are) under the
    // file name. Exceptions of the writers and of the save pass through;
    // the file is then not written.
    bool GenerateQxCode(const UnicodeString& fileName);
    // Splits template lines into the seven sections. Throws Exception
    // "unknown Section : <marker>" for a marker it does not know.
    bool LoadTemplate(const SList& lines);
    // The power-on lines every mode writes right after "PowerOn( )" and "{".
    void WritePowerOnVolume();
    // The HwACC entries: the ADPCM codecs in use and "VolCtrl".
    void GetHwAccList(SList& list);
    // The ForcedLink entries: the codecs of the sections in external flash.
    void GetForcedLinkList(SList& list);

    // Names trigger 0 "PowerOn", so its group jumps to PowerOnEnd, and
    // appends its power-on code; nothing without a trigger 0.
    void WritePowerOnTrigger();

    // The template section of a marker ("$path", any letter case); null for
    // an unknown marker.
    SList* GetTemplateSection(const AnsiString& marker);

protected:
    TCoder() = default;
};

// A number with a fixed count of decimals, always with a point: the
// generated source must not follow the user's locale.
AnsiString FormatFixed(double value, int decimals);

// Puts a coder into the table of the given IO count (4 or 8) for a play mode
// 0 to 7; other arguments are ignored. A coder leaves the tables (and
// CurrentCoder) by itself when it is destroyed.
void SetModeCoder(TIoCount ioCount, TPlayMode mode, TCoder* coder);

// The coder of a play mode 0 to 7 from the table of Project.IoCount (the
// 8-IO table when it is 8, the 4-IO table otherwise); null for any other
// mode or while no coder is registered for it.
TCoder* GetModeCoder(TPlayMode mode);

// The coder of the current play mode; null until a play mode is applied.
extern TCoder* CurrentCoder;
