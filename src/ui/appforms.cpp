#include "ui/appforms.h"

#include <QPointer>
#include <functional>
#include <vector>

#include "ui/aboutwin.h"
#include "ui/addmultigroupwin.h"
#include "ui/addmutestepwin.h"
#include "ui/cfgwin.h"
#include "ui/changesectwin.h"
#include "ui/dbgwin.h"
#include "ui/errormsgwin.h"
#include "ui/groupwin.h"
#include "ui/iocfgfrm.h"
#include "ui/mainwin.h"
#include "ui/optionfrm.h"
#include "ui/poweronwin.h"
#include "ui/silencefrm.h"
#include "ui/swfrm.h"
#include "ui/underconstructionwin.h"
#include "ui/volwin.h"
#include "ui/waitviqwin.h"

namespace {

// How to destroy what was created, newest first.
std::vector<std::function<void()>>& Destroyers()
{
    static std::vector<std::function<void()>> list;
    return list;
}

// A form that another form owns goes with its owner; its own turn then finds
// nothing left to delete.
template <class T>
void Create(T*& global, QWidget* parent = nullptr)
{
    global = new T(parent);
    Destroyers().push_back([&global, form = QPointer<T>(global)] {
        delete form.data();
        global = nullptr;
    });
}

} // namespace

void CreateForms(const std::function<TMainForm*()>& makeMainForm)
{
    if (makeMainForm) {
        MainForm = makeMainForm();
        Destroyers().push_back([] {
            delete MainForm;
            MainForm = nullptr;
        });
    } else {
        Create(MainForm);
    }
    QWidget* main = MainForm;
    Create(DbgForm);
    Create(GroupForm, main);
    Create(SilenceFrame);
    Create(SwFrame);
    Create(IoCfgFrame);
    Create(UnderConstructionForm, main);
    // ModeTemplateForm: the mode templates are plain data of the generator.
    Create(PowerOnForm, main);
    Create(CfgForm, main);
    // The configuration popup runs modally, which blocks every window that
    // is not its own: the two popups it opens beside itself are its
    // windows, so they take the user's input while it runs.
    PowerOnForm->setParent(CfgForm, PowerOnForm->windowFlags());
    Create(VolumeForm, CfgForm);
    Create(AddMultiGroupForm, main);
    Create(WaitViqForm, main);
    Create(ChangeSectForm, main);
    // ProgressDlg: the writer library's download dialog, made when a download runs.
    Create(ErrorForm, main);
    // ConfirmTableForm: the report head is plain data of the generator.
    Create(AddMuteStepForm, main);
    Create(AboutForm, main);
    Create(OptionFrame);
}

void DestroyForms()
{
    auto& list = Destroyers();
    while (!list.empty()) {
        auto destroy = std::move(list.back());
        list.pop_back();
        destroy();
    }
}
