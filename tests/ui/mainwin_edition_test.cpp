// The window of each edition: caption, combo items, column titles, what is
// shown, colours and the DAC switch.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "ui/iocfgfrm.h"
#include "ui/silencefrm.h"
#include "uitestkit.h"

using uitest::kBrisk;
using uitest::kCustomer;

namespace {

std::vector<std::string> Items(const QComboBox* combo)
{
    std::vector<std::string> out;
    for (int i = 0; i < combo->count(); ++i)
        out.push_back(combo->itemText(i).toStdString());
    return out;
}

std::vector<std::string> Titles(QTreeWidget* tree)
{
    std::vector<std::string> out;
    for (int i = 0; i < tree->columnCount(); ++i)
        out.push_back(tree->headerItem()->text(i).toStdString());
    return out;
}

class EditionTest : public uitest::WindowTest {};

TEST_F(EditionTest, CustomerWindowTextsAndItems)
{
    TMainForm* f = OpenShown(kCustomer);
    EXPECT_EQ(f->windowTitle().toStdString(), "CustTool-V1.14");
    EXPECT_EQ(f->txVer->text().toStdString(), "Version 1.14");
    EXPECT_EQ(f->txDate->text().toStdString(), "2023  10/24");
    EXPECT_EQ(Items(f->cbBody), (std::vector<std::string>{" M1-4", " M1-8", " M2-4", " M2-8"}));
    // "ap.SKey" is missing from the map: its item is the blank alone.
    EXPECT_EQ(Items(f->cbMode), (std::vector<std::string>{" Direct", " ", " Matrix", " Mp3", " One", " Two", " Three"}));
    EXPECT_EQ(f->cbBody->currentIndex(), 0);
    EXPECT_EQ(f->cbMode->currentIndex(), 0);
    // The customer lists keep their design titles whatever the map holds.
    EXPECT_EQ(Titles(f->VtSection),
              (std::vector<std::string>{"File Name", "Size", "S.R.", "Play Rate", "Type", "Use %", "Location", ""}));
    EXPECT_EQ(Titles(f->VtGroup), (std::vector<std::string>{"Group", "Edge", "Holdable", "Trigger", "Loop", ""}));
    EXPECT_EQ(Titles(f->VtStep), (std::vector<std::string>{"Voice File", "P00", "P01", "P02", "P03", "P04", "P05",
                                                            "P06", "P07", "Type", "Location", ""}));
    EXPECT_EQ(f->act_Copmpile->text().toStdString(), "Make It");
    EXPECT_EQ(f->act_LoadJT4->text().toStdString(), "Load It");
    EXPECT_EQ(f->btnCompiler->text().toStdString(), "Make It");
    EXPECT_EQ(f->btnConfig->text().toStdString(), "Setup");
    EXPECT_EQ(f->DefaultCodec, 1);
    EXPECT_EQ(f->SaveDlg.Title, "Save C");
    EXPECT_EQ(f->OpenDlg.Filter, "C|*.cbp");
    // A key the map lacks still replaces the design text, with an empty one.
    EXPECT_EQ(f->OpenDlg.DefaultExt, "");
    EXPECT_NE(f->VtSection->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(EditionTest, BriskWindowTextsAndItems)
{
    TMainForm* f = OpenShown(kBrisk);
    EXPECT_EQ(f->windowTitle().toStdString(), "BriskTool ver 1.14   Copyright (C) BriskCo. All rights reserved.");
    const auto body = Items(f->cbBody);
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body.front(), " bMH-4");
    EXPECT_EQ(body.back(), " bM1-4F16");
    EXPECT_EQ(Items(f->cbMode),
              (std::vector<std::string>{" bDirect", " bMatrix", " bOne", " bTwo", " bThree", " bPulse"}));
    EXPECT_EQ(Titles(f->VtSection),
              (std::vector<std::string>{"bF", "bS", "bSR", "bPR", "bC", "bU", "Location", ""}));
    EXPECT_EQ(Titles(f->VtGroup), (std::vector<std::string>{"bG", "bE", "bH", "bR", "bL", ""}));
    // The last step column keeps its design title.
    EXPECT_EQ(Titles(f->VtStep),
              (std::vector<std::string>{"bV", "b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "bT", "Location", ""}));
    EXPECT_EQ(f->act_Copmpile->text().toStdString(), "Build");
    EXPECT_EQ(f->act_LoadJT4->text().toStdString(), "Open");
    EXPECT_EQ(f->btnConfig->text().toStdString(), "bSetup");
    EXPECT_EQ(f->VtSection->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(f->StatusText(0), "");
    // Toolbar and usage-bar colours from the map; an invalid colour is white.
    EXPECT_EQ(f->ToolBar->property("GradientStartColor").value<QColor>(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(f->ToolBar->property("GradientEndColor").value<QColor>(), QColor(0x40, 0x50, 0x60));
    EXPECT_EQ(f->Progress_RomUsage->property("BeginColor").value<QColor>(), QColor(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(f->Progress_RomUsage->property("EndColor").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(f->RsPanel_Sect->property("PanelColor").value<QColor>(), QColor(175, 194, 216));
    // The gradient is what the toolbar paints, from one end to the other
    // (sampled below the buttons, at the bar's bottom edge).
    const QImage bar = f->ToolBar->grab().toImage();
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
               std::abs(a.blue() - b.blue()) <= 6;
    };
    const QColor left = bar.pixelColor(0, bar.height() - 1), right = bar.pixelColor(bar.width() - 1, bar.height() - 1);
    EXPECT_TRUE(near(left, QColor(0x10, 0x20, 0x30))) << left.name().toStdString();
    EXPECT_TRUE(near(right, QColor(0x40, 0x50, 0x60))) << right.name().toStdString();
    // The combos moved onto the toolbar, side by side.
    EXPECT_EQ(f->cbBody->parentWidget(), f->Panel_CB);
    EXPECT_EQ(f->cbBody->x(), 0);
    EXPECT_EQ(f->cbBody->width(), 230);
    EXPECT_EQ(f->cbMode->x(), 230);
    EXPECT_EQ(f->cbKeyPattern->x(), f->cbMode->x() + f->cbMode->width());
}

// What each edition shows: menu, status bar, toolbars, tabs and panels.
TEST_F(EditionTest, VisibilityMatrix)
{
    struct Row {
        const char* what;
        bool customer;
        bool brisk;
    };
    const Row rows[] = {
        {"menu", false, true},         {"StatusBar", false, true},    {"ToolBar", false, true},
        {"ToolBar_Sect", false, true}, {"ToolBar_Group", false, true}, {"ToolBar_Step", false, true},
        {"tabs", true, false},         {"Panel_Option", true, false}, {"Panel_Major", true, false},
        {"Panel_Usage", true, false},  {"Panel_Audio", true, false},  {"edChkSum", true, false},
        {"btnAD4", true, false},       {"btnAD5", true, true},        {"btnWAV", false, false},
        {"cxRamCode", false, false},   {"Panel_Silence", false, false}, {"IoCfgFrame", true, true},
    };
    for (const char* exe : {kCustomer, kBrisk}) {
        SCOPED_TRACE(exe);
        TMainForm* f = OpenShown(exe);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            const std::string what = r.what;
            bool shown;
            if (what == "menu")
                shown = f->menuBar()->isVisible();
            else if (what == "tabs")
                shown = f->PageControl->tabBar()->isVisible();
            else if (what == "IoCfgFrame")
                shown = IoCfgFrame->isVisible() && IoCfgFrame->parentWidget() == f->Panel_IoCfg;
            else if (what == "btnAD4" || what == "btnAD5" || what == "btnWAV")
                shown = IsControlVisible(f->findChild<QWidget*>(r.what));
            else
                shown = f->findChild<QWidget*>(r.what)->isVisible();
            // Toolbar buttons count by their own switch, whether or not
            // their toolbar shows.
            EXPECT_EQ(shown, std::string(exe) == kBrisk ? r.brisk : r.customer);
        }
        EXPECT_EQ(SilenceFrame->parentWidget(), f->Panel_Silence);
        EXPECT_EQ(SilenceFrame->Target, f);
        TearDown();
    }
}

// The DAC box follows the profile; when it is hidden PWM is ticked.
TEST_F(EditionTest, DacSwitchFromProfile)
{
    struct Case {
        const char* line;
        bool visible;
    };
    const Case cases[] = {{"mainwin.cx.DAC.visible=yes\n", true}, {"mainwin.cx.DAC.visible=On\n", true},
                          {"mainwin.cx.DAC.visible=T\n", true},   {"mainwin.cx.DAC.visible=TRUE\n", true},
                          {"mainwin.cx.DAC.visible=no\n", false}, {"mainwin.cx.DAC.visible=\n", false},
                          {"window.top=5\n", false}};
    for (const char* exe : {kCustomer, kBrisk})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(exe) + " " + c.line);
            TMainForm* f = OpenShown(exe, c.line);
            bool changed = false;
            QObject::connect(f->cxPWM, &QCheckBox::toggled, [&] { changed = true; });
            // Its own switch: in the Brisk edition the panel holding it is hidden.
            EXPECT_EQ(!f->cxDAC->isHidden(), c.visible);
            if (!c.visible) {
                EXPECT_TRUE(f->cxPWM->isChecked());
            }
            EXPECT_FALSE(changed);
            TearDown();
        }
}

} // namespace
