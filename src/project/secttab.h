#pragma once
// The project's one table of sections: adds, finds, orders and deletes them,
// sums the memory they take, writes the voice-file list of the generated
// source, stores itself in the project tree under "SectTab" and writes the
// flash image of the sections that live in external flash.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/ansistr.h"
#include "base/stanlist.h"
#include "project/section.h"

class TTreeStream;

class TSectTab {
public:
    TSectTab();
    ~TSectTab();
    TSectTab(const TSectTab&) = delete;
    TSectTab& operator=(const TSectTab&) = delete;

    // The most sections a project file may hold: at 64 bytes each they
    // would already fill the largest body's memory. Adding a section checks
    // the whole table for a duplicate, so the bound also bounds a load.
    static constexpr int MaxSections = 4096;

    std::vector<std::unique_ptr<TSect>> Sections;
    // The Flash sections in flash-index order, as the last numbering left them.
    std::vector<TSect*> FlashSections;
    UnicodeString LastError;
    // Texts collected while sections are added; emptied when a load begins.
    SList Log;

    // Adds a WAV section (or a mute section for codec 9). Null with LastError
    // for a duplicate, a missing or unreadable file, or when the table
    // already holds MaxSections (the most a project file may hold); a failed resampling
    // keeps the section and goes to Log. rate 0 takes the table rate
    // nearest to the WAV's sample rate.
    TSect* AddSection(TSectType codec, const UnicodeString& path, TSectLocation location, int rate, int ms);
    // Gives a section another WAV file at the nearest table rate. On false
    // the section keeps its file, samples, play rate and size.
    bool ReplaceFile(TSect* sect, const UnicodeString& path);
    // Index of the first section whose display name is path's file name
    // (letter case ignored); codec takes no part. -1 when none.
    int FindByFile(const UnicodeString& path, TSectType codec);
    int FindMute(int ms) const;
    int IndexOf(const TSect* sect) const;
    int GetCount() const { return static_cast<int>(Sections.size()); }
    TSect* GetSection(int index) const;
    // Destroys the section; one not in the table is ignored.
    void DeleteSection(TSect* sect);
    void Clear();
    void MoveSection(int from, int to);
    void ResetOrderMarks();
    // Moves the listed sections into the places of the marked ones, in the
    // list's order. Refused (nothing moves) when the list does not hold
    // exactly the marked sections.
    bool ApplyOrder(const std::vector<TSect*>& order);

    int GetOtpSize() const;
    int GetFlashSize() const;
    // The exact size of the flash image WriteFlashImage would write of the
    // sections as they are now: its header, and for each section placed in
    // flash an offset, a marker and its voice file as the encoder makes it
    // (measured, nothing written). False, with the section's text in
    // LastError, when a section cannot be encoded.
    bool FlashImageSize(int64_t& size);
    void NumberFlashSections();
    // Appends the voice-file lines of the OTP sections and sets every
    // section's label.
    bool ExportQxCode(SList* lines);
    int GetCodecList(SList* list) const;
    int GetFlashCodecList(SList* list) const;
    // Resamples again every section whose work file lies outside the
    // folder of path. False, with the sections' texts in LastError, when a
    // resampling fails.
    bool RefreshForFolder(const AnsiString& path);

    // False, with one line per section in LastError, when a section placed
    // in flash has a codec that cannot be stored there (a project file may
    // hold one however the window refuses it).
    bool CheckFlashCodecs();

    bool Load(TTreeStream* node);
    bool Save(TTreeStream* node);
    bool WriteFlashImage(const UnicodeString& path);

    // Deletes every Flash section together with the steps that play it.
    // It needs the play logic and is defined with the trigger table.
    void RemoveFlashSections();

    // The codec's word in the voice-file list ("AD4" ... "WAVE"); throws
    // for a codec that has none.
    static AnsiString CodecWord(TSectType codec);

private:
    // Drops a section from FlashSections.
    void ForgetFlashSection(const TSect* sect);

    // While a load adds sections: case-folded name -> first section of that
    // name, so that each new section's duplicate check is one lookup.
    std::unordered_map<std::string, int>* LoadNames_ = nullptr;
};

// The project's section table.
extern TSectTab SectTab;
