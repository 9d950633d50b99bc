#pragma once
// The application globals (program folder, version, the writer state the
// window keeps) and the start-up that prepares the model before any window
// exists: edition, message map, the names taken from it, codec names, the
// project node name, the default chip body and an empty TEMP folder.
//
// The model's singletons are plain objects whose construction depends on
// nothing; the work that needs them in order runs in StartApplication, which
// main() calls once its application object exists and which tests call with
// a program folder of their own.
#include <cstdint>
#include <functional>

#include "base/ansistr.h"

class TGlobal {
public:
    TGlobal();
    TGlobal(const TGlobal&) = delete;
    TGlobal& operator=(const TGlobal&) = delete;

    // Four numbers joined by points; the program's build version, which
    // project files record (always above 1.0.0.0, see the project file's
    // treatment of old files).
    UnicodeString Version;
    // Folder of the running executable with a trailing "/".
    UnicodeString AppDir;
    // Flash size in bytes of the writer found last; 0 when none is known.
    int32_t WriterFlashBytes = 0;
    // A writer was found and answered.
    bool WriterFound = false;
    // Set when start-up could not load the message map: the program is to
    // end as soon as its message loop runs.
    bool TerminateRequested = false;

    // The start-up sequence. exePath names the running executable (its
    // folder is the program folder, its name decides the edition); empty
    // means the process's own executable. False when the message map could
    // not be loaded: the error has been shown through StartupErrorHandler,
    // TerminateRequested is set and nothing after the map was done.
    bool Start(const UnicodeString& exePath = UnicodeString());

    // At exit: removes TEMP and the private copies' folder `tmpFolder` (with
    // everything in them) unless another running copy of the program still
    // holds TEMP; lets go of this copy's hold. True when they went.
    bool RemoveWorkFolders(const UnicodeString& tmpFolder);

    // Loads the edition's UI profile beside the program ("kL63Cfg.pro", in
    // the Brisk edition "Q7_Brisk.pro"); a missing file leaves it empty.
    void LoadCfgProfile();

    // The install language as a four-digit hexadecimal language identifier
    // ("0409", "0804", "0404" ...), taken from the user's locale (LC_ALL,
    // LC_MESSAGES, LANG in that order); empty when the locale names no
    // language we know.
    UnicodeString GetInstallLanguage() const;
    // The identifier of one locale name such as "zh_TW.UTF-8"; empty for one
    // without a known language.
    static UnicodeString LanguageIdOfLocale(const UnicodeString& locale);

private:
    // Makes TEMP a real folder of this user, empties it unless another
    // running copy of the program uses it, and holds it for this one.
    void PrepareWorkFolder();

    // The descriptor of TEMP that holds this copy's shared lock; -1 when none.
    int WorkFolderLock_ = -1;
};

// The application globals.
extern TGlobal Global;

// Shows an error that ends the start-up: the text and the caption (the
// application title). The window installs its message box here; without one
// the text goes to standard error.
using TStartupErrorHandler = std::function<void(const UnicodeString& text, const UnicodeString& caption)>;
extern TStartupErrorHandler StartupErrorHandler;

// The message of a missing or unreadable message map.
inline constexpr const char* kMsgMapMissingText = "system map file not found !";

// The one start-up call (Global.Start).
bool StartApplication(const UnicodeString& exePath = UnicodeString());
