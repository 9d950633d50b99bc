#include "codegen/confirm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <system_error>

#include "base/appnames.h"
#include "base/msgmap.h"
#include "base/regsettings.h"
#include "base/textutil.h"
#include "base/utilities.h"
#include "codegen/confirmtablewin.h"
#include "modes/modesource.h"
#include "modes/pincfg.h"
#include "project/awproject.h"
#include "project/coder.h"
#include "project/group.h"
#include "project/header.h"
#include "project/section.h"
#include "project/secttab.h"
#include "project/trigger.h"
#include "project/triggertab.h"

TConfirmEnv ConfirmEnv;
TConfirmFile ConfirmFile;

namespace {

// The separators of the listing and of the title lines.
constexpr int kTitleRuleLength = 80;
constexpr int kSeparatorLength = 60;

AnsiString Hex4(unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFFu);
    return buf;
}

AnsiString Num(long long value) { return std::to_string(value); }

AnsiString TwoDigits(int value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", value);
    return buf;
}

// The first character of a strftime format that is not part of a
// conversion: the separator the format puts between its fields.
AnsiString FirstSeparator(const char* format, const char* fallback)
{
    if (!format)
        return fallback;
    for (const char* p = format; *p; ++p) {
        if (*p == '%') {
            if (*++p == '\0')
                break;
            if (*p == 'E' || *p == 'O') // modifiers of the next conversion
                if (*++p == '\0')
                    break;
            continue;
        }
        return AnsiString(1, *p);
    }
    return fallback;
}

// A listing line as text of the page: HTML special characters escaped
// first, then every tab an em space.
AnsiString ListingLineHtml(const AnsiString& line)
{
    const AnsiString escaped = THtmlFile::EscapeHtml(line);
    AnsiString out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '\t')
            out += "&emsp;";
        else
            out += c;
    }
    return out;
}

// A grid cell's text without its markers: a locked value loses its "#",
// a hidden one is shown empty.
AnsiString GridText(const AnsiString& text)
{
    if (!text.empty() && text[0] == '#')
        return text.substr(1);
    if (!text.empty() && text[0] == '?')
        return AnsiString();
    return text;
}

std::vector<THtmlCell> PlainCells(const std::vector<AnsiString>& texts)
{
    std::vector<THtmlCell> cells;
    cells.reserve(texts.size());
    for (const AnsiString& text : texts)
        cells.push_back({".", ".", text});
    return cells;
}

// A two-cell summary row.
void AddItemRow(THtmlFile& html, const AnsiString& item, const AnsiString& value)
{
    html.Add_TableRow("", PlainCells({item, value}));
}

// A section row: eight cells, the last (the path) with its own class.
void AddSectionRow(THtmlFile& html, const std::vector<AnsiString>& texts)
{
    std::vector<THtmlCell> cells = PlainCells(texts);
    if (!cells.empty())
        cells.back().Class = "grp_c3";
    html.Add_TableRow("", cells);
}

} // namespace

// ---- clock and locale ---------------------------------------------------------

TConfirmTime ConfirmSystemTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    TConfirmTime t;
    t.Year = tm.tm_year + 1900;
    t.Month = tm.tm_mon + 1;
    t.Day = tm.tm_mday;
    t.Hour = tm.tm_hour;
    t.Minute = tm.tm_min;
    t.Second = tm.tm_sec;
    return t;
}

TConfirmLocale ConfirmSystemLocale()
{
    TConfirmLocale texts;
    // The user's time locale from the environment, whatever the process's
    // own locale is set to.
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr))
        return texts;
    texts.AmText = nl_langinfo_l(AM_STR, loc);
    texts.PmText = nl_langinfo_l(PM_STR, loc);
    texts.DateSeparator = FirstSeparator(nl_langinfo_l(D_FMT, loc), "/");
    texts.TimeSeparator = FirstSeparator(nl_langinfo_l(T_FMT, loc), ":");
    freelocale(loc);
    return texts;
}

AnsiString FormatConfirmDate(const TConfirmTime& time, const TConfirmLocale& locale)
{
    // The AM/PM word stands before the hour, so the hour stays on the
    // 24-hour clock.
    return Num(time.Year) + locale.DateSeparator + Num(time.Month) + locale.DateSeparator + Num(time.Day) + " " +
           (time.Hour < 12 ? locale.AmText : locale.PmText) + " " + TwoDigits(time.Hour) + locale.TimeSeparator +
           TwoDigits(time.Minute) + locale.TimeSeparator + TwoDigits(time.Second);
}

AnsiString FirmwareNameOf(const AnsiString& fw)
{
    const size_t pos = fw.find('_');
    return pos == AnsiString::npos ? fw : fw.substr(pos + 1);
}

// ---- the report -----------------------------------------------------------------

TConfirmReport::TConfirmReport(TConfirmEdition edition) : edition_(edition) {}

AnsiString TConfirmReport::GetFirmwareName() const
{
    return FirmwareNameOf(RegReadMakerString("VIQ", "FW", ""));
}

void TConfirmReport::Build(const UnicodeString& path)
{
    Html.Clear();
    AddSummary();
    if (Brisk()) {
        AddSectionLists();
        AddIoConfig();
    } else {
        AddIoConfig();
        AddSectionTable();
    }
    AddCodeStructure();
    AddErrorDump();
    Html.Add("<hr><br><br> </body>");
    Html.SaveToFile(path, TEncoding::UTF8);
}

void TConfirmReport::AddSummary()
{
    Html.Lines = ConfirmTableForm.HeaderLines;

    const TConfirmTime now = ConfirmEnv.Now ? ConfirmEnv.Now() : ConfirmSystemTime();
    const TConfirmLocale locale = ConfirmEnv.Locale ? ConfirmEnv.Locale() : ConfirmSystemLocale();
    const AnsiString checksum = Hex4(static_cast<unsigned>(Project.RomChecksum));
    const AnsiString date = FormatConfirmDate(now, locale);
    const AnsiString errorCount = Num(ErrorCount);
    const AnsiString keyMap = (PlayMode == pmKey || PlayMode == pmMatrix) ? Project.CodeInfo[2] : AnsiString();
    const AnsiString debounce = Num(Project.DebounceMs) + " ms";

    Html.BeginTable("briefly_tab");
    if (Brisk()) {
        const AnsiString tools = MsgMap.Texts["company"] + " " + ConfirmEnv.ToolName + " Version : V" +
                                 ConfirmEnv.ToolVersion;
        Html.AddTitleRow("brief_title", "Summary", 2);
        Html.Add_TableRow("brief_h", PlainCells({"", "Value"}));
        AddItemRow(Html, "Project", Project.FilePath);
        AddItemRow(Html, "Date", date);
        AddItemRow(Html, "Device", Project.CodeInfo[0]);
        AddItemRow(Html, "APP", Project.CodeInfo[1]);
        AddItemRow(Html, "Tools", tools);
        AddItemRow(Html, "Firmware", GetFirmwareName());
        AddItemRow(Html, "Error", errorCount);
        AddItemRow(Html, "ChkSum", checksum);
        if (!keyMap.empty())
            AddItemRow(Html, "KeyMap", keyMap);
        AddItemRow(Html, "LVR", Project.CodeInfo[4]);
        AddItemRow(Html, "Volume", Project.CodeInfo[3]);
        AddItemRow(Html, "Debounce", debounce);
        Html.EndTable(1);
        Html.Printf("<br>");
        return;
    }
    const AnsiString tools = "OSTREL " + ConfirmEnv.ToolName + " Version : V" + ConfirmEnv.ToolVersion;
    const AnsiString voice = Project.PwmDac != 0 ? "PWM-DAC" : "PWM";
    Html.AddTitleRow("brief_title", "Briefly", 2);
    Html.Add_TableRow("brief_h", PlainCells({"Item", "Value"}));
    AddItemRow(Html, "Tools", tools);
    AddItemRow(Html, "Firmware", GetFirmwareName());
    AddItemRow(Html, "Project", Project.FilePath);
    AddItemRow(Html, "Body", Project.CodeInfo[0]);
    AddItemRow(Html, "Mode", Project.CodeInfo[1]);
    if (!keyMap.empty())
        AddItemRow(Html, "KeyMap", keyMap);
    AddItemRow(Html, "CheckSum", checksum);
    AddItemRow(Html, "Date", date);
    AddItemRow(Html, "LVR", Project.CodeInfo[4]);
    AddItemRow(Html, "Voice Output", voice + ", " + Project.CodeInfo[3]);
    AddItemRow(Html, "Debounce Time", debounce);
    AddItemRow(Html, "Error Count", errorCount);
    Html.EndTable(1);
}

void TConfirmReport::AddIoConfig()
{
    TModeSrc* src = CurrentModeSrc;
    ColCount = src ? src->GetRowCount() + 1 : 0;
    RowCount = src ? src->GetPinCount() + 1 : 0;
    std::vector<TCfRow> grid(static_cast<size_t>(RowCount > 0 ? RowCount : 0));
    for (int r = 0; r < RowCount; ++r)
        for (int c = 0; c < ColCount; ++c) {
            const TIoCfgCell* cell = src->GetCell(c, r);
            grid[static_cast<size_t>(r)].Cells.push_back(cell ? GridText(cell->GetText()) : AnsiString());
        }
    WriteGrid(Brisk() ? "I/O Settings" : "I/O Configuration", grid);
    if (Brisk())
        Html.Printf("<br>");
}

void TConfirmReport::WriteGrid(const AnsiString& title, const std::vector<TCfRow>& grid)
{
    Html.BeginTable("sgrid");
    Html.AddTitleRow("sgrid_title", title, ColCount);
    for (int r = 0; r < RowCount && r < static_cast<int>(grid.size()); ++r) {
        const TCfRow& row = grid[static_cast<size_t>(r)];
        std::vector<THtmlCell> cells;
        for (int c = 0; c < ColCount; ++c)
            cells.push_back({"", ".", c < static_cast<int>(row.Cells.size()) ? row.Cells[static_cast<size_t>(c)]
                                                                              : AnsiString()});
        Html.Add_TableRow(r == 0 ? "sgrid_h" : "", cells);
    }
    Html.EndTable(1);
}

void TConfirmReport::AddSectionTable()
{
    const int n = SectTab.GetCount();
    Html.BeginTable("sect_tab");
    Html.AddTitleRow("sect_title", "Section Table", 8);
    Html.Add_TableRow("sect_h", PlainCells({"Index", "Name", "Size", "S.R.", "PlayRate", "Type", "ChkSum", "Path"}));
    for (int i = 0; i < n; ++i) {
        TSect* sect = SectTab.GetSection(i);
        if (!sect)
            continue;
        if (sect->Codec == stMute)
            AddSectionRow(Html, {Num(i + 1), sect->GetName(), "", "", "", GetCodecName(sect->Codec), "", ""});
        else
            AddSectionRow(Html, {Num(i + 1), sect->GetName(), FormatThousands(sect->Size),
                                 FormatThousands(static_cast<int>(sect->SourceWave.GetSampleRate())),
                                 FormatThousands(sect->PlayRate), GetCodecName(sect->Codec),
                                 Hex4(sect->GetChecksum()), sect->SourcePath});
    }
    Html.EndTable(1);
}

void TConfirmReport::AddSectionLists()
{
    for (TSectLocation location : {slOTP, slFlash}) {
        Html.BeginTable("sect_tab");
        Html.AddTitleRow("sect_title", location == slOTP ? "Section List of OTP" : "Section List of Flash", 8);
        Html.Add_TableRow("sect_h",
                          PlainCells({"Index", "Name", "Smpl Rate", "PlayRate", "Codec", "Size", "ChkSum", "Path"}));
        // The index is the place in the whole table, so one location's
        // indexes need not follow each other.
        for (int i = 0; i < SectTab.GetCount(); ++i) {
            TSect* sect = SectTab.GetSection(i);
            if (!sect || sect->Location != location)
                continue;
            if (sect->Codec == stMute)
                AddSectionRow(Html, {Num(i + 1), sect->GetName(), "", "", GetCodecName(sect->Codec), "", "", ""});
            else
                AddSectionRow(Html, {Num(i + 1), sect->GetName(),
                                     FormatThousands(static_cast<int>(sect->SourceWave.GetSampleRate())),
                                     FormatThousands(sect->PlayRate), GetCodecName(sect->Codec),
                                     FormatThousands(sect->Size), Hex4(sect->GetChecksum()), sect->SourcePath});
        }
        Html.EndTable(1);
        Html.Printf("<br>");
    }
}

void TConfirmReport::AddCodeStructure()
{
    if (Brisk())
        Html.Printf("<br>");
    Listing.Clear();
    ListCodeStructure();
    // The listing follows the last table on the same document line; each
    // "<br>" ends one listing line in the browser.
    for (int i = 0; i < Listing.GetCount(); ++i)
        Html.Printf("&emsp;%s<br>", ListingLineHtml(Listing.GetStr(i)->c_str()).c_str());
}

void TConfirmReport::ListCodeStructure()
{
    if (!Brisk()) {
        AddSeparatorLine('*', kTitleRuleLength);
        Listing.Add("*  Code Structure ");
        AddSeparatorLine('*', kTitleRuleLength);
    }
    switch (PlayMode) {
    case pmKey:
        if (!Brisk())
            ListKey();
        break;
    case pmH1W:
    case pmH2W:
    case pmH3W:
    case pmHPC: ListHost(); break;
    case pmMatrix: ListMatrix(); break;
    case pmSBT: ListSbt(); break;
    case pmMP3:
        if (!Brisk())
            ListMp3();
        break;
    default: break;
    }
}

void TConfirmReport::AddSeparatorLine(char c, int count)
{
    Listing.Add(AnsiString(static_cast<size_t>(count > 0 ? count : 0), c));
}

void TConfirmReport::ListPowerOn()
{
    TTrigger* powerOn = TriggerTab.GetTrigger(0);
    if (!powerOn)
        return;
    powerOn->Label = "PowerOn";
    powerOn->ListPowerOn(Listing);
}

void TConfirmReport::ListKey()
{
    ListPowerOn();
    TTrigger* keys = TriggerTab.GetTrigger(1);
    if (!keys)
        return;
    for (int i = 0; i < keys->GetGroupCount(); ++i) {
        if (i > 0)
            AddSeparatorLine('-', kSeparatorLength);
        keys->GetGroup(i)->ListSKey(Listing);
    }
}

void TConfirmReport::ListHost()
{
    ListPowerOn();
    TTrigger* commands = TriggerTab.GetTrigger(1);
    if (!commands)
        return;
    for (int i = 0; i < commands->GetGroupCount(); ++i) {
        TGroupQ7* group = commands->GetGroup(i);
        if (group->GetStepCount() == 0)
            continue;
        AddSeparatorLine('-', kSeparatorLength);
        group->ListCmd(Listing);
    }
}

void TConfirmReport::ListMatrix()
{
    ListPowerOn();
    if (TTrigger* keys = TriggerTab.GetTrigger(1))
        for (int i = 0; i < keys->GetGroupCount(); ++i) {
            if (i > 0)
                AddSeparatorLine('-', kSeparatorLength);
            keys->GetGroup(i)->ListMKey(Listing);
        }
    ListVolumeAndResetPins();
}

void TConfirmReport::ListMp3()
{
    ListPowerOn();
    if (TTrigger* player = TriggerTab.GetTrigger(1))
        for (int i = 0; i < player->GetGroupCount(); ++i) {
            TGroupQ7* group = player->GetGroup(i);
            if (group->GetStepCount() == 0)
                continue;
            AddSeparatorLine('-', kSeparatorLength);
            group->ListGroupBody(Listing);
        }
    ListVolumeAndResetPins();
}

void TConfirmReport::ListVolumeAndResetPins()
{
    if (!CurrentModeSrc)
        return;
    for (int p = 1; p <= Project.IoCount; ++p) {
        TPinCfg* pin = CurrentModeSrc->GetPinView(p - 1);
        if (!pin || pin->GetIoDir() != 1)
            continue;
        const int fn = pin->GetFn();
        if (fn != fnVolUp && fn != fnVolDown && fn != fnRst)
            continue;
        AddSeparatorLine('-', kSeparatorLength);
        Listing.Add("TG" + Num(p) + "( ) // " + pin->Name + "," + pin->ModeText);
        Listing.Add("{");
        if (fn == fnVolUp)
            ListVolumeKey("VOL++");
        else if (fn == fnVolDown)
            ListVolumeKey("VOL--");
        else
            Listing.Add("\t\t Reset Pin");
        Listing.Add("}");
    }
}

void TConfirmReport::ListSbt()
{
    ListPowerOn();
    if (!CurrentModeSrc)
        return;
    for (int p = 1; p <= Project.IoCount; ++p) {
        TPinCfg* pin = CurrentModeSrc->GetPinView(p - 1);
        if (!pin || pin->GetIoDir() != 1)
            continue;
        TTrigger* trigger = TriggerTab.GetTrigger(p);
        AddSeparatorLine('-', kSeparatorLength);
        Listing.Add("TG" + Num(p) + "( ) // " + pin->Name + "," + pin->ModeText);
        Listing.Add("{");
        if (trigger)
            trigger->Label = "TG" + Num(p);
        switch (pin->GetFn()) {
        case fnVolUp: ListVolumeKey(Brisk() ? "Volume ++" : "VOL++"); break;
        case fnVolDown: ListVolumeKey(Brisk() ? "Volume --" : "VOL--"); break;
        case fnRst: Listing.Add("\t\t Reset Pin"); break;
        default:
            if (trigger)
                trigger->ListGroups(Listing);
            break;
        }
        Listing.Add("}");
    }
}

void TConfirmReport::ListVolumeKey(const AnsiString& label)
{
    const TQxOptions options = CurrentCoder ? CurrentCoder->Options : TQxOptions{};
    AnsiString line = "\t\t " + label + ", " + Num(options.VolLevels) + " Levels, Default = " + Num(options.VolDefault);
    if (options.VolWarp != 0)
        line += ", Warp";
    Listing.Add(line);
}

void TConfirmReport::AddErrorDump()
{
    if (ErrorCount <= 0)
        return;
    const std::filesystem::path path = std::filesystem::path(AppDir) / ToolchainDir / "error.dmp";
    // The dump is another program's file: the report takes its beginning
    // only, whole lines of it, and says how much it left out. Written by the
    // toolchain as a file: a link at its name is not followed, and what is
    // no file is named in the report instead.
    std::string bytes;
    uint64_t size = 0;
    UnicodeString why;
    const int err = ReadFileHead(path.string(), bytes, kMaxEmbeddedDumpBytes, TLinks::Refuse, &size, &why);
    if (err == ENOENT)
        return;
    const bool cut = err == 0 && size > bytes.size();
    if (cut) {
        const size_t end = bytes.find_last_of('\n');
        bytes.resize(end == std::string::npos ? 0 : end + 1);
    }
    const std::vector<std::string> lines = textutil::SplitTextLines(bytes);
    if (err == 0 && lines.empty() && !cut)
        return;
    Html.Add("<hr>");
    Html.Add("<h1><p style=\"color:red\">Error Dump</p></h1>");
    Html.Add("<table border=\"1\" style=\"margin-left: auto; margin-right: auto; border: thin solid black; "
             "caption-side: top; border-collapse: collapse;\">");
    Html.Add("<tr><td><font color=\"red\">");
    Html.Add("dump.begin<br>");
    for (const std::string& line : lines)
        Html.Add(THtmlFile::EscapeHtml(line) + "<br>");
    if (err != 0)
        Html.Add("(" + THtmlFile::EscapeHtml(ReadFailureText(path.string(), why)) + ")<br>");
    if (cut)
        Html.Add("(the dump holds " + std::to_string(static_cast<unsigned long long>(size)) + " bytes : only its first " +
                 std::to_string(bytes.size()) + " are shown)<br>");
    Html.Add("dump.end");
    Html.Add("</font></td></tr></table>");
}

bool TConfirmFile::Save(const UnicodeString& path)
{
    Build(path);
    return true;
}
