#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QPainter>
#include <QPalette>

#include "controls/qtapp.h"
#include "controls/userdrawpanel.h"

using namespace UserDrawPanel;
using testctl::PixelAt;

namespace {

TEST(UserDrawPanelGeometry, FrameLinesLeaveOutTheirEndPoints) {
    const std::vector<TLine> want = {
        {{0, 1, 1, 5}, 0xFFFFFF},
        {{0, 0, 9, 1}, 0xFFFFFF},
        {{9, 0, 10, 4}, 0x808080},
        {{1, 4, 10, 5}, 0x808080},
    };
    EXPECT_EQ(BevelLines(10, 5, 1), want);
    EXPECT_EQ(BevelLines(10, 5, 3), want);  // one pixel whatever the width
    EXPECT_TRUE(BevelLines(10, 5, 0).empty());
    EXPECT_TRUE(BevelLines(0, 5, 1).empty());
}

TEST(UserDrawPanelGeometry, OrdinaryPanelFrames) {
    // Raised outer bevel of width 2: two rings, light top-left, dark bottom-right.
    const std::vector<TLine> lines = PanelBevelLines(10, 6, bvRaised, bvNone, 2);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], (TLine{{0, 1, 1, 6}, 0xFFFFFF}));
    EXPECT_EQ(lines[3], (TLine{{0, 5, 10, 6}, 0x808080}));  // on to the bottom-left pixel
    EXPECT_EQ(lines[4], (TLine{{1, 2, 2, 5}, 0xFFFFFF}));
    // A spacer ring takes room but draws nothing; a lowered ring is dark first.
    const std::vector<TLine> spaced = PanelBevelLines(10, 6, bvSpace, bvLowered, 1);
    ASSERT_EQ(spaced.size(), 4u);
    EXPECT_EQ(spaced[0], (TLine{{1, 2, 2, 5}, 0x808080}));
    EXPECT_TRUE(PanelBevelLines(10, 6, bvNone, bvNone, 1).empty());
}

class CountingPanel : public TUserDrawPanel {
public:
    int requests = 0;

protected:
    void requestRepaint(const QRect& area, bool now) override {
        ++requests;
        TUserDrawPanel::requestRepaint(area, now);
    }
};

class UserDrawPanelWidget : public ::testing::Test, testctl::AppFirst {
protected:
    void SetUp() override {
        panel.resize(40, 20);
        QPalette pal = panel.palette();
        pal.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
        panel.setPalette(pal);
    }
    CountingPanel panel;
};

TEST_F(UserDrawPanelWidget, InitialValues) {
    EXPECT_TRUE(panel.CustomerDraw());
    EXPECT_EQ(panel.BevelWidth(), 1);
    EXPECT_EQ(panel.BevelOuter(), bvRaised);
    EXPECT_EQ(panel.BevelInner(), bvNone);
    EXPECT_FALSE(panel.OnUserPaint);
    EXPECT_EQ(panel.Canvas(), nullptr);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(panel.autoFillBackground());
}

TEST_F(UserDrawPanelWidget, TheFrameIsDrawnOverTheUserPaint) {
    int calls = 0;
    panel.OnUserPaint = [&](TUserDrawPanel* sender, QPainter& canvas) {
        ++calls;
        EXPECT_EQ(sender, &panel);
        EXPECT_EQ(panel.Canvas(), &canvas);
        canvas.fillRect(panel.rect(), Qt::red);
        // State the owner leaves behind does not move the frame.
        canvas.translate(5, 5);
        canvas.setClipRect(QRect(10, 10, 2, 2));
    };
    struct Case {
        int bevelWidth;
        TPanelBevel outer;
        bool frame;
    } cases[] = {{1, bvRaised, true}, {3, bvLowered, true}, {0, bvRaised, false}};
    for (const Case& c : cases) {
        panel.SetBevelWidth(c.bevelWidth);
        panel.SetBevelOuter(c.outer);
        calls = 0;
        const QImage img = testctl::Shot(panel);
        EXPECT_EQ(calls, 1);
        const TColor light = c.frame ? 0xFFFFFF : 0x0000FF, dark = c.frame ? 0x808080 : 0x0000FF;
        EXPECT_EQ(PixelAt(img, 0, 0), light) << c.bevelWidth;
        EXPECT_EQ(PixelAt(img, 0, 19), light) << c.bevelWidth;  // (0,b) is white
        EXPECT_EQ(PixelAt(img, 20, 0), light) << c.bevelWidth;
        EXPECT_EQ(PixelAt(img, 0, 10), light) << c.bevelWidth;
        EXPECT_EQ(PixelAt(img, 39, 0), dark) << c.bevelWidth;   // (r,0) is grey
        EXPECT_EQ(PixelAt(img, 39, 19), dark) << c.bevelWidth;  // (r,b) is grey
        EXPECT_EQ(PixelAt(img, 39, 10), dark) << c.bevelWidth;
        EXPECT_EQ(PixelAt(img, 20, 19), dark) << c.bevelWidth;
        EXPECT_EQ(PixelAt(img, 1, 1), 0x0000FFu) << c.bevelWidth;  // never wider than a pixel
        EXPECT_EQ(PixelAt(img, 38, 18), 0x0000FFu) << c.bevelWidth;
    }
    EXPECT_EQ(panel.Canvas(), nullptr);
}

TEST_F(UserDrawPanelWidget, WithoutAHandlerOnlyTheFrameIsDrawn) {
    const QImage img = testctl::Shot(panel);
    EXPECT_EQ(PixelAt(img, 0, 19), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 39, 19), 0x808080u);
}

TEST_F(UserDrawPanelWidget, WithoutCustomerDrawItPaintsAsAnOrdinaryPanel) {
    int calls = 0;
    panel.OnUserPaint = [&](TUserDrawPanel*, QPainter&) { ++calls; };
    panel.SetCustomerDraw(false);
    panel.SetBevelWidth(2);
    const QImage img = testctl::Shot(panel);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(PixelAt(img, 20, 10), 0x563412u);  // its own background
    EXPECT_EQ(PixelAt(img, 1, 5), 0xFFFFFFu);     // two-pixel raised frame
    EXPECT_EQ(PixelAt(img, 0, 19), 0x808080u);
    EXPECT_EQ(PixelAt(img, 38, 5), 0x808080u);
    EXPECT_EQ(PixelAt(img, 2, 5), 0x563412u);
}

TEST_F(UserDrawPanelWidget, SettersRepaintOnChangeOnly) {
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"CustomerDraw", [&] { panel.SetCustomerDraw(false); }},
        {"BevelWidth", [&] { panel.SetBevelWidth(0); }},
        {"BevelOuter", [&] { panel.SetBevelOuter(bvLowered); }},
        {"BevelInner", [&] { panel.SetBevelInner(bvRaised); }},
        {"Caption", [&] { panel.SetCaption("x"); }},
    };
    for (const auto& [name, change] : changes) {
        panel.requests = 0;
        change();
        EXPECT_EQ(panel.requests, 1) << name;
        change();
        EXPECT_EQ(panel.requests, 1) << name << " again";
    }
}

}  // namespace
