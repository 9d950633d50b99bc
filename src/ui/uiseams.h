#pragma once
// What window code reaches through an interface tests can replace: message
// boxes, opening a document with the desktop's viewer, file choosers and the
// clock. The program folder is AppDir (set by the start-up from the
// executable's path) and the registry root comes from KL63_REGISTRY_ROOT, so
// neither needs a seam of its own here.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/ansistr.h"

class QWidget;

// The four message boxes. The answers are fixed numbers, which callers
// and tests compare with: yes 6, no 7, cancel 2 (OK is 1).
enum class TMessageKind { Error, Warning, Info, Question };
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    // Shows the text unchanged with the caption, owned by `owner` (which stays
    // disabled until the box is closed); returns the answer. A question's
    // default answer (Enter) is no, Escape answers cancel.
    virtual int Show(QWidget* owner, TMessageKind kind, const UnicodeString& caption, const UnicodeString& text) = 0;
};

// The desktop's default viewer for a file (the help manual).
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    virtual bool OpenFile(const UnicodeString& path) = 0;
};

// The common open and save dialogs. `filter` is a list of description and
// pattern pairs separated by "|" ("Text|*.ext|All|*"), the form the message
// map stores; an empty result means the user cancelled.
struct TFileDialogSpec {
    UnicodeString Title;
    UnicodeString DefaultExt;
    UnicodeString Filter;
    UnicodeString InitialDir;
    UnicodeString FileName;
    bool Multiple = false;
};

class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    virtual std::vector<UnicodeString> OpenFiles(QWidget* owner, const TFileDialogSpec& spec) = 0;
    virtual UnicodeString SaveFile(QWidget* owner, const TFileDialogSpec& spec) = 0;
};

// The process's seams. Tests install their own objects and put the defaults
// back with Reset().
struct TUiSeams {
    std::shared_ptr<IMessageSink> Messages;
    std::shared_ptr<IUrlOpener> Urls;
    std::shared_ptr<IFileChooser> Files;
    // Milliseconds of a monotonic clock.
    std::function<int64_t()> NowMs;
    void Reset();
};

TUiSeams& UiSeams();

// Turns "Text|*.a;*.b|All|*" into Qt's "Text (*.a *.b);;All (*)".
QString QtFilterOf(const UnicodeString& filter);
