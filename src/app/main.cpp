// The program's entry point: application object, start-up, forms, loop.
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "base/appnames.h"
#include "base/largefile.h"
#include "base/utilities.h"
#include "codegen/coder.h"
#include "codegen/confirmtablewin.h"
#include "project/global.h"
#include "ui/appforms.h"
#include "ui/autoclose.h"
#include "ui/journeyhook.h"
#include "ui/kl63app.h"
#include "ui/mainwin.h"
#include "ui/uiseams.h"

namespace {

// The program's own temporary folders go at exit: SYS/TMP.<name> and the
// resampling work folder TEMP, unless another copy still runs on them.
void RemoveTemporaryFolders()
{
    std::error_code ec;
    // The private copies' folder exists also when this run made no copy.
    UnicodeString tmp = TmpFolder;
    if (tmp.empty() && !AppDir.empty()) {
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            tmp = AppDir + "SYS/TMP." + exe.stem().string() + "/";
    }
    if (!Global.RemoveWorkFolders(tmp))
        KeepTmpFolderAtExit();
}

} // namespace

int main(int argc, char** argv)
{
    TKl63Application app(argc, argv);
    StartupErrorHandler = [](const UnicodeString& text, const UnicodeString& caption) {
        UiSeams().Messages->Show(nullptr, TMessageKind::Error, caption, text);
    };
    // There is no operating-system gate: every supported Linux passes.
    StartApplication();
    // The coder tables and the report head, once the message map is in.
    InitModeCoders();
    ConfirmTableForm.LoadHeader();

    int result = 0;
    try {
        CreateForms();
        // Without its message map the program ends as soon as its loop runs;
        // every form has been created all the same.
        if (Global.TerminateRequested) {
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        } else {
            InstallAutoClose(MainForm);
            MainForm->show();
            InstallJourneyHook(MainForm);
        }
        result = app.exec();
    } catch (const std::exception& e) {
        ShowExceptionText(e.what());
        result = 1;
    }
    DestroyForms();
    RemoveTemporaryFolders();
    return result;
}
