// The coder framework: template splitting, the common option block, the
// voice-file list, the output block, the power-on lines, the fixed order of
// the writers and the generated file as bytes. A small coder of the test's
// own drives the framework.
#include <clocale>

#include "codegen/coder.h"
#include "codegen/templatewin.h"
#include "codegen_testkit.h"

namespace {

using namespace codegen_test;

// Loads whatever template the test gives it and writes a small program body
// with the shared power-on lines.
class FrameCoder : public TCoder {
public:
    FrameCoder() { TemplateName = "cdr.Test"; }
    SList Template;
    std::vector<AnsiString> Vars; // power-on variables the body adds
    std::vector<std::string> Calls;

    bool LoadModeTemplate() override
    {
        Calls.push_back("LoadModeTemplate");
        return LoadTemplate(Template);
    }
    bool WriteBody() override { return Note("WriteBody") && TCoder::WriteBody(); }
    bool WriteOptions() override { return Note("WriteOptions") && TCoder::WriteOptions(); }
    bool WriteFiles() override { return Note("WriteFiles") && TCoder::WriteFiles(); }
    bool WriteInput() override
    {
        Calls.push_back("WriteInput");
        Lines.Add("$input");
        Lines.Add("EnTG:TG1 ");
        Lines.Add("");
        Lines.Add(QxSeparator);
        return true;
    }
    bool WriteOutput() override { return Note("WriteOutput") && TCoder::WriteOutput(); }
    bool WriteSeparator() override
    {
        Calls.push_back("WriteSeparator");
        Lines.Add(QxSeparator);
        return false; // a false result does not stop the sequence
    }
    bool WriteExtraSection() override { return Note("WriteExtraSection") && TCoder::WriteExtraSection(); }
    bool WriteMacros() override { return Note("WriteMacros") && TCoder::WriteMacros(); }
    bool WritePath() override
    {
        Calls.push_back("WritePath");
        for (const AnsiString& v : Vars)
            PowerOnVars.push_back(v);
        Lines.AddList(TplPath);
        Lines.Add("PowerOn( )");
        Lines.Add("{");
        WritePowerOnVolume();
        if (TTrigger* t = TriggerTab.GetTrigger(0)) {
            t->Label = "PowerOn";
            t->ExportPowerOn(Lines);
        }
        Lines.Add("}");
        if (TTrigger* t = TriggerTab.GetTrigger(1)) {
            t->Label = "TG1";
            t->ExportCode(Lines);
        }
        Lines.Add(QxSeparator);
        return true;
    }
    // Names and counts outputs as the mode coders do.
    bool PrepareForQxCode() override
    {
        TCoder::PrepareForQxCode();
        AnsiString forced;
        for (TPinCfg& pin : CurrentModeSrc->Pins) {
            if (pin.GetIoDir() == 1)
                continue;
            ++OutputPinCount;
            int port = 0, bit = 0;
            pin.GetPortBit(port, bit);
            OutputMask |= 1u << (port * 8 + bit);
        }
        TriggerTab.CollectOEs(OutputStates);
        return true;
    }

private:
    bool Note(const char* name)
    {
        Calls.push_back(name);
        return true;
    }
};

class CoderFramework : public CodegenTest {
protected:
    void SetUp() override
    {
        CodegenTest::SetUp();
        CurrentCoder = &coder;
    }
    FrameCoder coder;
};

// ---- template splitting ------------------------------------------------------

TEST_F(CoderFramework, TemplateLinesGoToTheirSections)
{
    const std::vector<std::string> input = {
        "dropped: before the first marker",
        "$option   ",          // trailing blanks: a marker, stored without them
        "    Protocol   = X    ",
        "",                    // empty: dropped
        "    ",                // blanks only: an ordinary line
        " $path",              // a blank in front: no marker
        "$MaCrO\t",            // any letter case, trailing control character
        "m1",
        "$Body",
        "b1",
        "$option",             // again: the new lines follow the earlier ones
        "o2",
        "$ProtocolCmdMap",
        "\t0x00~0xdf:  DoPlay",
        "$path",
        "p1",
    };
    ASSERT_TRUE(coder.LoadTemplate(ToSList(input)));
    using V = std::vector<std::string>;
    EXPECT_EQ(Lines(coder.TplOption),
              (V{"$option", "    Protocol   = X    ", "    ", " $path", "$option", "o2"}));
    EXPECT_EQ(Lines(coder.TplMacro), (V{"$MaCrO", "m1"}));
    EXPECT_EQ(Lines(coder.TplBody), (V{"$Body", "b1"}));
    EXPECT_EQ(Lines(coder.TplProtocolCmdMap), (V{"$ProtocolCmdMap", "\t0x00~0xdf:  DoPlay"}));
    EXPECT_EQ(Lines(coder.TplPath), (V{"$path", "p1"}));
    EXPECT_EQ(Lines(coder.TplFile), V{});
    EXPECT_EQ(Lines(coder.TplOutput), V{});

    // A second load starts from empty sections.
    ASSERT_TRUE(coder.LoadTemplate(ToSList({"$file", "f"})));
    EXPECT_EQ(Lines(coder.TplFile), (V{"$file", "f"}));
    EXPECT_EQ(Lines(coder.TplOption), V{});
}

TEST_F(CoderFramework, UnknownMarkersAreRefusedWithTheirTrimmedText)
{
    struct Case {
        std::vector<std::string> lines;
        const char* error;
    };
    const Case cases[] = {
        {{"$option", "$input"}, "unknown Section : $input"},
        {{"$input  "}, "unknown Section : $input"},
        {{"$"}, "unknown Section : $"},
        {{"$bodyx"}, "unknown Section : $bodyx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Thrown([&] { coder.LoadTemplate(ToSList(c.lines)); }), c.error) << c.lines.back();
}

TEST_F(CoderFramework, AHeaderEndingInsideASectionContinuesIntoTheBody)
{
    const TTemplateMemo header = {"$Body", "$option", ""};
    const TTemplateMemo body = {"//sep", "$macro", "m"};
    ASSERT_TRUE(coder.LoadTemplate(JoinTemplate(header, body)));
    EXPECT_EQ(Lines(coder.TplOption), (std::vector<std::string>{"$option", "//sep"}));
    EXPECT_EQ(Lines(coder.TplBody), (std::vector<std::string>{"$Body"}));
}

TEST_F(CoderFramework, TheModeTemplatesFillTheirSections)
{
    const TModeTemplateForm& f = ModeTemplateForm;
    struct Case {
        const char* mode;
        const TTemplateMemo& header;
        const TTemplateMemo& body;
        // Line counts of $body, $option, $file, $output, $ProtocolCmdMap,
        // $path, $macro; -1: more than the marker.
        int counts[7];
    };
    const Case cases[] = {
        {"H1W", f.edH1W_Header, f.edH1W, {2, 3, 0, 0, 10, -1, -1}},
        {"H2W", f.edH2W_Header, f.edH2W, {1, 3, 0, 0, 10, -1, -1}},
        {"H3W", f.edH3W_Header, f.edH3W, {1, 3, 0, 0, 10, -1, -1}},
        {"HPC", f.edHPC_Header, f.edHPC, {1, 3, 0, 0, 10, -1, -1}},
        {"Key", f.edSKey_Header, f.edSKey, {1, 0, 0, 0, 0, -1, 0}},
        {"Matrix", f.edMatrix_Header, f.edMatrix, {1, 0, 0, 0, 0, 0, 0}},
        {"MP3", f.edMP3_Header, f.edMP3, {1, 2, 0, 0, 0, -1, -1}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(coder.LoadTemplate(JoinTemplate(c.header, c.body))) << c.mode;
        const SList* all[7] = {&coder.TplBody,           &coder.TplOption, &coder.TplFile, &coder.TplOutput,
                               &coder.TplProtocolCmdMap, &coder.TplPath,   &coder.TplMacro};
        for (int i = 0; i < 7; ++i) {
            if (c.counts[i] < 0)
                EXPECT_GT(all[i]->GetCount(), 1) << c.mode << " section " << i;
            else
                EXPECT_EQ(all[i]->GetCount(), c.counts[i]) << c.mode << " section " << i;
        }
    }
    // The exact lines the coders and their golden files rely on.
    ASSERT_TRUE(coder.LoadTemplate(JoinTemplate(f.edMP3_Header, f.edMP3)));
    EXPECT_EQ(Lines(coder.TplOption), (std::vector<std::string>{"$option", QxSeparator}));
    ASSERT_TRUE(coder.LoadTemplate(JoinTemplate(f.edH1W_Header, f.edH1W)));
    EXPECT_EQ(Lines(coder.TplOption),
              (std::vector<std::string>{"$option", "    Protocol   = H1W,MsbFirst,RisingEdge    ",
                                        "    ForcedPin  = mcu.rx:p00,o1:p01,o2:p02 "}));
    EXPECT_EQ(Lines(coder.TplBody), (std::vector<std::string>{"$body", " "}));
    EXPECT_EQ(coder.TplPath.GetStr(1)->ToAnsiString(), "    int xi ;");
    ASSERT_TRUE(coder.LoadTemplate(JoinTemplate(f.edHPC_Header, f.edHPC)));
    EXPECT_EQ(coder.TplOption.GetStr(1)->ToAnsiString(), "    Protocol   = HPC   ");
    EXPECT_EQ(coder.TplBody.GetStr(0)->ToAnsiString(), "$body");
    ASSERT_TRUE(coder.LoadTemplate(JoinTemplate(f.edSKey_Header, f.edSKey)));
    EXPECT_EQ(Lines(coder.TplPath).at(1), "   int NewKey ;");
}

// ---- option block ------------------------------------------------------------

const std::vector<std::string> kFixedOptions = {
    "    AudioCh    = 1",
    "    ResetPin   = 1",
    "    HzFreq     = 3 Hz",
    "    DynaLevel  = 64",
    "    HzStart    = 0xFFFF",
    "    NoDebounce = 0x0000",
    "    PerformanceGuard = 0",
    "    Sink       = 0x0000",
    // P00 floats: bit 0 clear. P02 is an output, P04..P15 do not exist.
    "    PullHigh   = 0xFFFE",
};

TEST_F(CoderFramework, OptionBlockOfAnOtpBody)
{
    SetPins({{"P00", 1, fnTG, 0}, {"P01", 1, fnTG, 1}, {"P02", 0, fnBusyH}, {"P03", 1, fnRst, 1}});
    AddWav(stAD6, "a.wav");
    AddWav(stPCM10, "b.wav");
    AddWav(stAD4, "c.wav");
    AddWav(stAD6, "d.wav", slFlash); // no flash on this body: no ForcedLink
    coder.Options.Lvr = "2.5 V";
    coder.Options.VolCtrl = 1;
    coder.Options.HwACC.Enable = 1;
    ASSERT_TRUE(coder.PrepareForQxCode());
    coder.TplOption = ToSList({"$option", "    Protocol   = X"});
    ASSERT_TRUE(coder.WriteOptions());

    std::vector<std::string> expected = {"$option", "    Protocol   = X"};
    expected.insert(expected.end(), kFixedOptions.begin(), kFixedOptions.end());
    for (const char* l : {"    ChipOption = 25.4g8h10h40h80h", "", QxSeparator, "    HwACC      = ad6,ad4,VolCtrl"})
        expected.push_back(l);
    EXPECT_EQ(Lines(coder.Lines), expected);
}

TEST_F(CoderFramework, OptionBlockOfAFlashBody)
{
    SetPins({{"P00", 1, fnTG, 0}, {"P01", 1, fnTG, 1}, {"P02", 0, fnBusyH}, {"P03", 1, fnRst, 1}});
    Project.FlashSize = 16;
    AddWav(stAD6, "a.wav");
    AddWav(stPCM10, "b.wav", slFlash);
    AddWav(stAD4, "c.wav", slFlash);
    AddWav(stPCM10, "e.wav", slFlash);
    coder.Options.Lvr = "2.0 V";
    coder.Options.ExtAmp = 1;
    ASSERT_TRUE(coder.PrepareForQxCode());
    ASSERT_TRUE(coder.WriteOptions());

    // No "$option" section in the template: the block starts with the fixed lines.
    std::vector<std::string> expected = kFixedOptions;
    for (const char* l : {"    ChipOption = 25.4h8h10h40h80h", "", QxSeparator,
                          "    SpiFlash   = MFR:auto, detect:always, SPI:dual, cs:p05, so:p04, clk:p07, si:p06",
                          "    Turbo      = 1 // CPU boost", "    HwACC      = ad6,ad4",
                          "    ForcedLink = pcm10,ad4", "    ExtAMP     = on"})
        expected.push_back(l);
    EXPECT_EQ(Lines(coder.Lines), expected);
}

TEST_F(CoderFramework, ChipOptionAndHwAccLines)
{
    struct LvrCase {
        const char* lvr;
        const char* line;
    };
    for (const LvrCase& c : {LvrCase{"2.5 V", "    ChipOption = 25.4g8h10h40h80h"},
                             LvrCase{"2.5V", "    ChipOption = 25.4g8h10h40h80h"},
                             LvrCase{"2.0 V", "    ChipOption = 25.4h8h10h40h80h"},
                             LvrCase{"2.0V", "    ChipOption = 25.4h8h10h40h80h"},
                             LvrCase{"Off", "    ChipOption = 25.4h8h10h40h80h"}}) {
        coder.Lines.Clear();
        coder.Options.Lvr = c.lvr;
        coder.WriteOptions();
        EXPECT_EQ(Lines(coder.Lines).at(9), c.line) << c.lvr;
    }

    AddWav(stPCM12, "p.wav");
    AddWav(stPCM8, "q.wav");
    struct AccCase {
        int enable;
        int volCtrl;
        std::vector<std::string> list;
    };
    for (const AccCase& c : {AccCase{1, 0, {}}, AccCase{1, 1, {"VolCtrl"}}, AccCase{0, 1, {}}}) {
        coder.Lines.Clear();
        coder.Options.HwACC.Enable = c.enable;
        coder.Options.VolCtrl = c.volCtrl;
        coder.WriteOptions();
        EXPECT_EQ(Lines(coder.Options.HwACC.Lines), c.list) << c.enable << c.volCtrl;
        const std::string last = coder.Lines.GetStr(coder.Lines.GetCount() - 1)->ToAnsiString();
        if (c.list.empty())
            EXPECT_EQ(last, QxSeparator);
        else
            EXPECT_EQ(last, "    HwACC      = VolCtrl");
    }
}

// ---- pins --------------------------------------------------------------------

TEST_F(CoderFramework, PreparationReadsTheInputsAndStartsFromScratch)
{
    SetPins({{"P00", 1, fnTG, 0, 0, 1}, {"P01", 0, fnBusyH, 0}, {"P02", 1, fnRst, 1}, {"P13", 1, fnTG, 0}});
    coder.OutputPinCount = 9;
    coder.DirectTgCount = 9;
    coder.Options.ForcedPin = "old";
    coder.PowerOnVars = {"gIdx1"};
    coder.TCoder::PrepareForQxCode();
    EXPECT_EQ(coder.OutputPinCount, 0);
    EXPECT_EQ(coder.DirectTgCount, 0);
    EXPECT_EQ(coder.OutputMask, 0u);
    EXPECT_EQ(coder.Options.ForcedPin, "");
    EXPECT_TRUE(coder.PowerOnVars.empty());
    EXPECT_EQ(coder.Options.ResetPin, 1);
    EXPECT_EQ(coder.Options.AnyOnOff, 1);
    // P00 and P13 (bit 11) float; the floating output P01 keeps its bit.
    EXPECT_EQ(coder.Options.PullHigh, 0xF7FEu);

    SetPins({{"P00", 1, fnTG, 1}});
    coder.TCoder::PrepareForQxCode();
    EXPECT_EQ(coder.Options.ResetPin, 0);
    EXPECT_EQ(coder.Options.AnyOnOff, 0);
    EXPECT_EQ(coder.Options.PullHigh, 0xFFFFu);
}

TEST_F(CoderFramework, OutputBlock)
{
    SetPins({{"P00", 0, fnBusyH}, {"P01", 0, fn3Hz}, {"P02", 1, fnTG}});
    coder.OutputPinCount = 2;
    coder.OutputStates = {0x0001, 0x0003};
    ASSERT_TRUE(coder.WriteOutput());
    EXPECT_EQ(Lines(coder.Lines), (std::vector<std::string>{
                                      "$output", "DOV: 0 0 ", "OS_0001: 1 0 ", "", "OS_0003: 1 Hz ", "", QxSeparator}));

    // A pin that is high by default shows 1 where it is not switched; the
    // input P00 between the outputs is no output pin.
    SetPins({{"P00", 1, fnTG}, {"P01", 0, fnStopL, 1, 1}, {"P12", 0, fn6Hz}});
    coder.Lines.Clear();
    coder.OutputStates = {0x0400, 0x0002};
    ASSERT_TRUE(coder.WriteOutput());
    EXPECT_EQ(Lines(coder.Lines), (std::vector<std::string>{"$output", "DOV: 1 0 ", "OS_0400: 1 HzX2 ", "",
                                                            "OS_0002: STL 0 ", "", QxSeparator}));

    coder.Lines.Clear();
    coder.OutputPinCount = 0;
    ASSERT_TRUE(coder.WriteOutput());
    EXPECT_EQ(coder.Lines.GetCount(), 0);
}

TEST_F(CoderFramework, AnOutputWithoutAnOutputFunctionIsNamed)
{
    // An old or edited project file: P01 is an output with no output function.
    SetPins({{"P00", 0, fnBusyH}, {"P01", 0, fnOut}, {"P02", 0, fnDyna}});
    coder.OutputPinCount = 3;
    EXPECT_EQ(coder.GetOutputPin(1)->GetPinName(), "P00");
    EXPECT_EQ(coder.GetOutputPin(2)->GetPinName(), "P02");
    EXPECT_EQ(coder.GetOutputPin(3), nullptr);
    EXPECT_EQ(Thrown([&] { coder.WriteOutput(); }),
              "output pin P01 has no output function (3Hz, 6Hz, Dyna, BusyH, BusyL, StopH or StopL) !");
}

// ---- power-on lines ----------------------------------------------------------

TEST_F(CoderFramework, PowerOnVolumeLines)
{
    struct Case {
        int levels, deflt, volCtrl, outputs;
        const char* amp;
        const char* lvr;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {16, 16, 0, 0, "", "2.0V", {"    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;"}},
        {8, 8, 0, 0, "Normal", "2.5 V", {"    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;"}},
        {8, 4, 0, 1, "Low", "Off",
         {"    DOV ;", "    ", "    Vol(8) ; // VOL(4/8)", "    SetAmpDrive(3/4) ;", "    LVR(0) ;"}},
        {4, 2, 1, 0, "High", "Off",
         {"    ", "    iVol = 8 ; // VOL(2/4)", "    if( iVol == 0)", "        Vol(1);", "    else", "        Vol(iVol);",
          "    SetAmpDrive(4/4) ;", "    LVR(0) ;"}},
        {16, 16, 1, 0, "", "",
         {"    ", "    iVol = 16 ; // VOL(16/16)", "    if( iVol == 0)", "        Vol(1);", "    else",
          "        Vol(iVol);", "    SetAmpDrive(4/4) ;", "    LVR(1) ;"}},
        // Counts the window never offers: taken as 16 levels, the default
        // kept on the scale, so nothing steps by 0 or divides by 0.
        {0, 0, 0, 0, "", "", {"    ", "    Vol(1) ; // VOL(1/16)", "    SetAmpDrive(4/4) ;", "    LVR(1) ;"}},
        {12, 20, 0, 0, "", "", {"    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;"}},
        {4, 9, 0, 0, "", "", {"    ", "    SetAmpDrive(4/4) ;", "    LVR(1) ;"}},
    };
    for (const Case& c : cases) {
        coder.Lines.Clear();
        coder.Options.VolLevels = c.levels;
        coder.Options.VolDefault = c.deflt;
        coder.Options.VolCtrl = c.volCtrl;
        coder.Options.AmpVolume = c.amp;
        coder.Options.Lvr = c.lvr;
        coder.OutputPinCount = c.outputs;
        coder.WritePowerOnVolume();
        EXPECT_EQ(Lines(coder.Lines), c.lines) << c.levels << "/" << c.deflt;
    }
}

TEST_F(CoderFramework, PowerOnVariablesWrapAtSeventySixCharacters)
{
    struct Case {
        std::vector<AnsiString> names;
        std::vector<std::string> lines;
    };
    const std::string six = "    gIdx1 = 0 ; gIdx2 = 0 ; gIdx3 = 0 ; gIdx4 = 0 ; gIdx5 = 0 ; gIdx6 = 0 ; ";
    ASSERT_EQ(six.size(), 76u);
    const Case cases[] = {
        {{"gIdx1", "OnOff"}, {"    gIdx1 = 0 ; OnOff = 0 ; "}},
        // Ending exactly at the wrap leaves a line of four blanks.
        {{"gIdx1", "gIdx2", "gIdx3", "gIdx4", "gIdx5", "gIdx6"}, {six, "    "}},
        {{"gIdx1", "gIdx2", "gIdx3", "gIdx4", "gIdx5", "gIdx6", "OnOff"}, {six, "    OnOff = 0 ; "}},
        // Past 76 in one step: the line is written as it stands.
        {{"abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "abcdefghij", "x"},
         {"    abcdefghij = 0 ; abcdefghij = 0 ; abcdefghij = 0 ; abcdefghij = 0 ; abcdefghij = 0 ; ",
          "    x = 0 ; "}},
    };
    for (const Case& c : cases) {
        coder.Lines.Clear();
        coder.PowerOnVars = c.names;
        coder.WritePowerOnVolume();
        std::vector<std::string> lines = Lines(coder.Lines);
        lines.resize(lines.size() - 2); // amplifier and low-voltage lines
        EXPECT_EQ(lines, c.lines) << c.names.size();
    }
}

// ---- voice files -------------------------------------------------------------

TEST_F(CoderFramework, VoiceFileListAndItsLabels)
{
    TSect* a = AddWav(stAD4, "a.wav");
    TSect* f1 = AddWav(stAD5, "f1.wav", slFlash);
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 300), nullptr);
    TSect* b = AddWav(stPCM12, "b b.wav");
    TSect* f2 = AddWav(stAD8, "f2.wav", slFlash);
    ASSERT_TRUE(coder.WriteFiles());
    const std::string dir = SoundDir();
    EXPECT_EQ(Lines(coder.Lines), (std::vector<std::string>{"$File", "    \"" + dir + "/a.wav\",AD4",
                                                            "    \"" + dir + "/b b.wav\",PCM12", "", QxSeparator}));
    EXPECT_EQ(a->Label, "V1");
    EXPECT_EQ(b->Label, "V2");
    EXPECT_EQ(f1->Label, "V1");
    EXPECT_EQ(f2->Label, "V2");
}

TEST_F(CoderFramework, SectionsThatWouldBreakTheSourceAreRefused)
{
    const char* tail = ", which the program source cannot carry !";
    // A tab gets past the section table, which refuses only quotes and line
    // breaks in the names of files it adds.
    AddWav(stAD4, "fine.wav");
    TSect* tab = AddWav(stAD4, "tab\there.wav", slFlash);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(Thrown([&] { coder.WriteFiles(); }),
              std::string("Section( tab?here.wav ) : its name holds a double quote or a control character") + tail);
    EXPECT_EQ(coder.Lines.GetCount(), 0);

    // What a project file written elsewhere may hold: a quote in the name,
    // or in the folder of a file that is read from its source path.
    SectTab.DeleteSection(tab);
    TSect* s = AddWav(stAD5, "x.wav");
    s->SourcePath = SoundDir() + "/say \"hi\".wav";
    EXPECT_EQ(Thrown([&] { coder.WriteFiles(); }),
              std::string("Section( say \"hi\".wav ) : its name holds a double quote or a control character") + tail);
    s->SourcePath = SoundDir() + "/a\"b/x.wav";
    s->CurrentWave = nullptr;
    EXPECT_EQ(Thrown([&] { coder.WriteFiles(); }),
              std::string("Section( x.wav ) : its file path holds a double quote or a control character") + tail);
    EXPECT_EQ(coder.Lines.GetCount(), 0);
}

// ---- the whole file ----------------------------------------------------------

TEST_F(CoderFramework, WritersRunInTheirFixedOrder)
{
    ASSERT_TRUE(coder.GenerateQxCode(OutFile()));
    EXPECT_EQ(coder.Calls, (std::vector<std::string>{"LoadModeTemplate", "WriteBody", "WriteOptions", "WriteFiles",
                                                     "WriteInput", "WriteOutput", "WriteSeparator",
                                                     "WriteExtraSection", "WriteMacros", "WritePath"}));
}

TEST_F(CoderFramework, AFailingWriterLeavesNoFile)
{
    coder.Template = ToSList({"$input"});
    EXPECT_EQ(Thrown([&] { coder.GenerateQxCode(OutFile()); }), "unknown Section : $input");
    EXPECT_FALSE(fs::exists(OutFile()));
    coder.Template.Clear();
    EXPECT_THROW(coder.GenerateQxCode((app_.path() / "missing" / "QxCode.qs").string()), Exception);
}

TEST_F(CoderFramework, WholeFileWithEveryOptionalPart)
{
    // Two outputs, a floating trigger input, a reset input, flash on the
    // body, OTP and flash sections, power-on play in a loop, power-on
    // variables and a template with every section the framework writes.
    SetPins({{"P00", 1, fnTG, 0}, {"P01", 0, fnBusyH}, {"P02", 0, fn3Hz, 1, 1}, {"P03", 1, fnRst, 1}});
    PlayMode = pmSBT; // group labels "TG1G1"
    Project.FlashSize = 8;
    TSect* v1 = AddWav(stAD4, "one.wav");
    TSect* v2 = AddWav(stPCM10, "two.wav");
    TSect* fl = AddWav(stAD6, "far.wav", slFlash);
    ASSERT_NE(SectTab.AddSection(stMute, "", slOTP, 0, 250), nullptr);
    TSect* mute = SectTab.GetSection(3);

    TriggerTab.AddPowerOn();
    TTrigger* tg = TriggerTab.AddTrigger();
    TGroupQ7* pop = TriggerTab.GetTrigger(0)->AddGroup();
    pop->SwIdx = 1;
    TStep* s = pop->AddStep();
    s->Section = v1;
    s->OE = 0x0002;
    s = pop->AddStep();
    s->Section = mute;
    s->OE = 0x0006;
    TGroupQ7* g = tg->AddGroup();
    g->SwIdx = 1;
    s = g->AddStep();
    s->Section = v2;
    s->OE = 0x0002;
    s = g->AddStep();
    s->Section = fl;
    s->OE = 0x0002;

    coder.Template = JoinTemplate({"$Body", "$option", "    Mode       = Test "},
                                  {"//-----------------------------------------------------", "$macro",
                                   "Nop macro", "{", "    nop", "}", "$path", "    int a ;"});
    coder.Vars = {"gIdx1", "OnOff"};
    coder.Options.Pop = 1;
    coder.Options.PopLoop = 1;
    coder.Options.VolLevels = 8;
    coder.Options.VolDefault = 6;
    coder.Options.AmpVolume = "Low";
    coder.Options.Lvr = "2.5 V";
    coder.Options.ExtAmp = 1;
    coder.Options.VolCtrl = 1;
    coder.Options.HwACC.Enable = 1;
    ASSERT_TRUE(coder.PrepareForQxCode());
    ASSERT_TRUE(coder.GenerateQxCode(OutFile()));
    const std::string expected = Expand(GoldenText("framework_whole.qs"), SoundDir());
    ExpectSameFile(testutil::ReadText(OutFile()), expected);

    // Generating again gives the same bytes: the power-on variables start
    // from scratch.
    ASSERT_TRUE(coder.GenerateQxCode(OutFile("again.qs")));
    EXPECT_EQ(testutil::ReadText(OutFile("again.qs")), testutil::ReadText(OutFile()));
}

TEST_F(CoderFramework, PathsAreWrittenAsTheirBytes)
{
    TSect* a = AddWav(stAD4, "Grüße ☺.wav");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(coder.GenerateQxCode(OutFile()));
    const std::string text = testutil::ReadText(OutFile());
    EXPECT_NE(text.find("\r\n    \"" + SoundDir() + "/Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\xBA.wav\",AD4\r\n"),
              std::string::npos);
}

TEST(FormatFixed, UsesAPointWhateverTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // Any installed locale with a decimal comma shows the fault; without one
    // the C locale still checks the digits.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"})
        if (std::setlocale(LC_NUMERIC, name))
            break;
    EXPECT_EQ(FormatFixed(1.25f, 2), "1.25");
    EXPECT_EQ(FormatFixed(1.0f, 2), "1.00");
    EXPECT_EQ(FormatFixed(0.125, 2), "0.12");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
