#pragma once
// The confirmation report of a build: an HTML file beside the project that
// records what was built (tool and firmware versions, project, body, mode,
// ROM checksum, date, main options), the IO configuration, the sections, a
// readable listing of the play logic and, after toolchain errors, the
// toolchain's error dump. The customer edition's report is TConfirmFile; the
// Brisk edition's (confirm_brisk.h) shares this implementation and differs in
// order, titles and a few rows, chosen by its edition.
//
// Every text taken from data (names, paths, the firmware name, display
// texts, dump lines) is written as text: HTML special characters are
// escaped and cells are given one by one, so no name can break a row or
// the page.
#include <functional>
#include <vector>

#include "base/ansistr.h"
#include "base/htmlfile.h"
#include "base/stanlist.h"

// A local date and time.
struct TConfirmTime {
    int Year = 0;
    int Month = 1; // 1..12
    int Day = 1;   // 1..31
    int Hour = 0;  // 0..23
    int Minute = 0;
    int Second = 0;
};

// The locale's texts of the date row.
struct TConfirmLocale {
    AnsiString AmText = "AM";
    AnsiString PmText = "PM";
    AnsiString DateSeparator = "/";
    AnsiString TimeSeparator = ":";
};

// What the report takes from outside the model: the tool texts of the main
// window (which this layer cannot see; the window copies them here), and the
// clock and locale of the date row (tests set fixed ones). An empty function
// means the system clock and the user's locale.
struct TConfirmEnv {
    AnsiString ToolName;
    AnsiString ToolVersion;
    std::function<TConfirmTime()> Now;
    std::function<TConfirmLocale()> Locale;
};
extern TConfirmEnv ConfirmEnv;

// The current local time, and the user's locale texts (from LC_TIME of the
// environment; the date and time separators are the first separators of the
// locale's date and time formats).
TConfirmTime ConfirmSystemTime();
TConfirmLocale ConfirmSystemLocale();

// "yyyy/m/d ampm hh:nn:ss": month and day without leading zeros, the AM or PM
// text by the hour, then the hour on the 24-hour clock, "/" and ":" being the
// locale's separators.
AnsiString FormatConfirmDate(const TConfirmTime& time, const TConfirmLocale& locale);

// The firmware name of the toolchain's mailbox value "FW": the text after
// the first "_", or the whole text when it has none.
AnsiString FirmwareNameOf(const AnsiString& fw);

// One row of a grid: its cell texts in order.
struct TCfRow {
    std::vector<AnsiString> Cells;
};

enum class TConfirmEdition { Customer, Brisk };

// The report of either edition. Every Save rebuilds the whole document.
class TConfirmReport {
public:
    explicit TConfirmReport(TConfirmEdition edition);
    virtual ~TConfirmReport() = default;
    TConfirmReport(const TConfirmReport&) = delete;
    TConfirmReport& operator=(const TConfirmReport&) = delete;

    int ColCount = 0;
    int RowCount = 0;
    SList Listing;
    THtmlFile Html;
    // Set by the build before each Save: the toolchain's error count.
    int ErrorCount = 0;

    TConfirmEdition GetEdition() const { return edition_; }

    // The "FW" value of the toolchain's mailbox through FirmwareNameOf.
    AnsiString GetFirmwareName() const;

    void AddSummary();
    void AddSectionTable();  // customer edition
    void AddSectionLists();  // Brisk edition: one table per location
    void AddIoConfig();
    void WriteGrid(const AnsiString& title, const std::vector<TCfRow>& grid);
    void AddCodeStructure();
    void ListCodeStructure();
    void AddSeparatorLine(char c, int count);
    void ListKey();
    void ListHost();
    void ListMatrix();
    void ListSbt();
    void ListMp3();
    void ListVolumeKey(const AnsiString& label);
    // The toolchain's error dump, at most kMaxEmbeddedDumpBytes of it.
    void AddErrorDump();
    static constexpr long kMaxEmbeddedDumpBytes = 256 * 1024;

protected:
    // Builds the whole document in the edition's order and writes it as
    // UTF-8 with byte-order mark and CR LF line ends, replacing the file.
    // Throws Exception when the file cannot be written.
    void Build(const UnicodeString& path);

private:
    void ListPowerOn();
    void ListVolumeAndResetPins();
    bool Brisk() const { return edition_ == TConfirmEdition::Brisk; }

    TConfirmEdition edition_;
};

// The customer edition's report.
class TConfirmFile : public TConfirmReport {
public:
    TConfirmFile() : TConfirmReport(TConfirmEdition::Customer) {}
    // Builds the report and writes it to path; true. Throws Exception when
    // the file cannot be written.
    bool Save(const UnicodeString& path);
};

extern TConfirmFile ConfirmFile;
