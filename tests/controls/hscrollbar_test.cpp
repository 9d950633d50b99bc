#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <QPalette>
#include <QTest>

#include "controls/hscrollbar.h"
#include "controls/qtapp.h"

using namespace HScroll;
using testctl::PixelAt;

namespace {

THScrollValues Values(int64_t min, int64_t max, int64_t pos, int64_t page) {
    THScrollValues v;
    v.Min = min;
    v.Max = max;
    v.Position = pos;
    v.PageSize = page;
    return v;
}

// ---- layout --------------------------------------------------------------

TEST(HScrollLayout, AreasOfA200PixelBar) {
    THScrollLayout a;
    ComputeAreas(a, 200, 17, Values(0, 100, 0, 10));
    EXPECT_EQ(a.TrackLen, 170);
    EXPECT_EQ(a.PageLen, 17);
    EXPECT_EQ(a.LeftButton, (TRect{1, 1, 14, 15}));
    EXPECT_EQ(a.RightButton, (TRect{185, 1, 198, 15}));
    EXPECT_EQ(a.Track, (TRect{15, 1, 185, 16}));
    EXPECT_EQ(a.PageTemplate, (TRect{0, 1, 17, 15}));
    EXPECT_EQ(a.Page, (TRect{15, 1, 32, 15}));

    THScrollLayout untouched;
    ComputeAreas(untouched, 0, 17, Values(0, 100, 0, 10));
    EXPECT_FALSE(untouched.Computed());
}

TEST(HScrollLayout, ThumbPlacement) {
    struct Case {
        const char* name;
        int width;
        THScrollValues v;
        TRect page;
        int len;
    } cases[] = {
        {"middle", 200, Values(0, 100, 50, 10), {100, 1, 117, 15}, 17},
        {"highest setter position is at the right end", 200, Values(0, 100, 92, 10), {168, 1, 185, 15}, 17},
        {"page above the range is cut to the track", 200, Values(0, 100, 0, 200), {15, 1, 185, 15}, 170},
        {"tiny page is 8 pixels", 200, Values(0, 100000, 0, 1), {15, 1, 23, 15}, 8},
        {"track shorter than 8 pixels", 40, Values(0, 100, 50, 10), {17, 1, 25, 15}, 8},
        {"narrower than two buttons", 20, Values(0, 100, 50, 10), {15, 1, 23, 15}, 8},
        {"range from Min: at Min the thumb is at the start", 200, Values(50, 150, 50, 10), {15, 1, 32, 15}, 17},
        {"range from Min: halfway", 200, Values(50, 150, 100, 10), {100, 1, 117, 15}, 17},
        {"huge range", 200, Values(0, INT64_MAX, INT64_MAX / 2, INT64_MAX / 10), {99, 1, 115, 15}, 16},
    };
    for (const Case& c : cases) {
        THScrollLayout a;
        ComputeAreas(a, c.width, 17, c.v);
        EXPECT_EQ(a.Page, c.page) << c.name;
        EXPECT_EQ(a.PageLen, c.len) << c.name;
    }
}

TEST(HScrollLayout, SetPositionClampOrder) {
    const TPositionLimits none;
    TPositionLimits lim;
    lim.InForce = true;
    lim.Upper = 30;
    lim.Lower = 10;
    struct Case {
        const char* name;
        THScrollValues v;
        int64_t wanted;
        TPositionLimits limits;
        bool taken;
        int64_t result;
    } cases[] = {
        {"plain", Values(0, 100, 0, 10), 50, none, true, 50},
        {"PageSize * 5 / 6 before the end", Values(0, 100, 0, 10), 95, none, true, 92},
        {"below Min is Min", Values(20, 100, 40, 10), 5, none, true, 20},
        {"equal after the floor at Min", Values(0, 100, 0, 10), -5, none, false, 0},
        {"equal to Position", Values(0, 100, 50, 10), 50, none, false, 0},
        {"upper limit", Values(0, 100, 0, 10), 50, lim, true, 30},
        {"lower limit", Values(0, 100, 50, 10), 5, lim, true, 10},
        {"page above the range ends at 0", Values(0, 100, 50, 300), 60, none, true, 0},
        {"clamped back onto the position still counts", Values(0, 100, 92, 10), 99, none, true, 92},
        {"64-bit end", Values(0, INT64_MAX, 0, 12), INT64_MAX, none, true, INT64_MAX - 10},
    };
    for (const Case& c : cases) {
        int64_t r = 0;
        EXPECT_EQ(ClampPosition(c.v, c.wanted, c.limits, r), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(r, c.result) << c.name;
        }
    }
}

TEST(HScrollLayout, HitTest) {
    THScrollLayout a;
    ComputeAreas(a, 200, 17, Values(0, 100, 50, 10));  // thumb 100 .. 117
    struct Case {
        int x;
        TActiveItem item;
    } cases[] = {
        {0, aiLeftButton}, {14, aiLeftButton}, {15, aiTrackBefore}, {99, aiTrackBefore}, {100, aiPage},
        {117, aiPage},     {118, aiTrackAfter}, {185, aiTrackAfter}, {186, aiRightButton}, {250, aiRightButton},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTest(a, c.x), c.item) << c.x;
}

TEST(HScrollLayout, ThumbShiftsAndPositionsFromIt) {
    const TRect track{15, 1, 185, 16};
    struct Case {
        int dx;
        bool whole;
        int left;
    } cases[] = {{10, true, 25}, {-5, false, 15}, {200, false, 168}, {153, true, 168}};
    for (const Case& c : cases) {
        TRect page{15, 1, 32, 15};
        EXPECT_EQ(ShiftPage(page, c.dx, track), c.whole) << c.dx;
        EXPECT_EQ(page.Left, c.left) << c.dx;
        EXPECT_EQ(page.Right, c.left + 17) << c.dx;
    }

    THScrollLayout a;
    ComputeAreas(a, 200, 17, Values(0, 100, 0, 10));  // L 170, T 17: 153 pixels of travel
    EXPECT_EQ(PositionFromThumb(a, Values(0, 100, 0, 10), 15), 0);
    EXPECT_EQ(PositionFromThumb(a, Values(0, 100, 0, 10), 25), 6);    // 10 * 95 / 153
    EXPECT_EQ(PositionFromThumb(a, Values(0, 100, 0, 10), 168), 95);  // not cut to the setter's 92
    EXPECT_EQ(PositionFromThumb(a, Values(0, 100, 0, -400), 168), 100);  // cut at Max
    // Counted from Min, so the track's start is Min, not 0.
    EXPECT_EQ(PositionFromThumb(a, Values(50, 150, 50, 10), 15), 50);
    EXPECT_EQ(PositionFromThumb(a, Values(50, 150, 50, 10), 168), 145);
    THScrollLayout full;
    ComputeAreas(full, 200, 17, Values(0, 100, 0, 100));
    EXPECT_EQ(PositionFromThumb(full, Values(0, 100, 0, 100), 15), 0);  // no travel, no division
}

TEST(HScrollLayout, PageStepLimitsFollowThePointer) {
    THScrollLayout a;
    const THScrollValues v = Values(0, 1000, 0, 10);  // thumb 8 pixels at 15
    ComputeAreas(a, 200, 17, v);
    TPositionLimits towardsEnd = PageLimits(a, v, aiTrackAfter, 150);
    EXPECT_TRUE(towardsEnd.InForce);
    EXPECT_EQ(towardsEnd.Upper, 817);  // 1000 * (150 - 15 + 4) / 170
    EXPECT_EQ(towardsEnd.Lower, 0);

    const THScrollValues mid = Values(0, 1000, 500, 10);
    ComputeAreas(a, 200, 17, mid);  // thumb at 15 + 85 = 100
    const TPositionLimits towardsStart = PageLimits(a, mid, aiTrackBefore, 40);
    EXPECT_EQ(towardsStart.Upper, 1000);
    EXPECT_EQ(towardsStart.Lower, 500 - 1000 * 64 / 170);  // centre 104 down to the pointer at 40
}

// ---- colours and drawing steps ------------------------------------------

TEST(HScrollDrawing, AvgColorRoundsEachByteDown) {
    EXPECT_EQ(AvgColor(0xFFFFFF, 0xAAAAAA), 0xD4D4D4u);
    EXPECT_EQ(AvgColor(0x010203, 0x000000), 0x000101u);
    EXPECT_EQ(AvgColor(0xFF0000, 0x0000FF), 0x7F007Fu);
    EXPECT_EQ(AvgColor(0xFF123456, 0xFF123456), 0x123456u);  // top byte dropped
}

TEST(HScrollDrawing, LinesLeaveOutTheirEndPoint) {
    QImage img(6, 6, QImage::Format_RGB32);
    img.fill(Qt::black);
    DrawLine(img, 1, 2, 4, 2, clWhite);
    DrawLine(img, 5, 5, 5, 1, clRed);
    EXPECT_EQ(PixelAt(img, 1, 2), clWhite);
    EXPECT_EQ(PixelAt(img, 3, 2), clWhite);
    EXPECT_EQ(PixelAt(img, 4, 2), clBlack);
    EXPECT_EQ(PixelAt(img, 5, 5), clRed);
    EXPECT_EQ(PixelAt(img, 5, 2), clRed);
    EXPECT_EQ(PixelAt(img, 5, 1), clBlack);
    DrawLine(img, -3, 0, 10, 0, clWhite);  // clipped, not failing
    EXPECT_EQ(PixelAt(img, 5, 0), clWhite);
}

TEST(HScrollDrawing, ThumbRowsRunFrom220Down) {
    const TRect r{15, 1, 32, 15};  // 15 rows: steps of 6
    EXPECT_EQ(PageRowLevel(r, 2), 220);
    EXPECT_EQ(PageRowLevel(r, 3), 214);
    EXPECT_EQ(PageRowLevel(r, 14), 148);
}

// ---- the widget ----------------------------------------------------------

class CountingScrollBar : public THScrollBar {
public:
    int repaints = 0;

protected:
    void requestRepaint(bool now) override {
        repaints += now;
        THScrollBar::requestRepaint(now);
    }
};

class HScrollWidget : public ::testing::Test, testctl::AppFirst {
protected:
    void SetUp() override {
        bar.resize(200, 17);
        bar.show();
        QPalette pal = bar.palette();
        pal.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
        bar.setPalette(pal);
        bar.OnScroll = [this](THScrollBar* sender, TScrollCode code, int64_t& pos) {
            EXPECT_EQ(sender, &bar);
            EXPECT_EQ(code, scTrack);
            events.push_back("scroll " + std::to_string(pos));
            pos = -77;  // not read back
        };
        bar.OnPropertiesModified = [this](THScrollBar*) { events.push_back("modified"); };
    }
    void Press(int x) { QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(x, 8)); }
    void Release(int x) { QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(x, 8)); }
    void Move(int x) { QTest::mouseMove(&bar, QPoint(x, 8)); }
    std::vector<std::string> Take() {
        std::vector<std::string> e;
        e.swap(events);
        return e;
    }
    CountingScrollBar bar;
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(HScrollWidget, InitialValues) {
    EXPECT_EQ(bar.Kind(), sbHorizontal);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.PageSize(), 10);
    EXPECT_EQ(bar.LargeChange, 0);
    EXPECT_EQ(bar.MinStep, 1);
    EXPECT_EQ(bar.ActiveItem(), aiNone);
    EXPECT_EQ(bar.RepeatTimer().interval(), 200);
    EXPECT_FALSE(bar.RepeatTimer().isActive());
}

TEST_F(HScrollWidget, SettersReportEveryCallAndRepaintOnlyWhatTheyTake) {
    struct Case {
        const char* name;
        std::function<void()> call;
        Events events;
        int repaints;
    } cases[] = {
        {"Position", [&] { bar.SetPosition(40); }, {"scroll 40", "modified"}, 1},
        {"Position unchanged", [&] { bar.SetPosition(40); }, {"modified"}, 0},
        {"Position beyond the end", [&] { bar.SetPosition(95); }, {"scroll 92", "modified"}, 1},
        {"Max not above Min", [&] { bar.SetMax(0); }, {"modified"}, 0},
        {"Max unchanged", [&] { bar.SetMax(100); }, {"modified"}, 0},
        {"Min not below Max", [&] { bar.SetMin(100); }, {"modified"}, 0},
        {"Min", [&] { bar.SetMin(10); }, {"modified"}, 1},
        {"negative Min is 0", [&] { bar.SetMin(-5); }, {"modified"}, 1},
        {"negative Min again", [&] { bar.SetMin(-5); }, {"modified"}, 0},
        {"PageSize", [&] { bar.SetPageSize(20); }, {"modified"}, 1},
        {"PageSize unchanged", [&] { bar.SetPageSize(20); }, {"modified"}, 0},
        {"Kind", [&] { bar.SetKind(sbVertical); }, {}, 0},
    };
    for (const Case& c : cases) {
        bar.repaints = 0;
        c.call();
        EXPECT_EQ(Take(), c.events) << c.name;
        EXPECT_EQ(bar.repaints, c.repaints) << c.name;
    }
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Position(), 92);  // a larger page does not move it back
    EXPECT_EQ(bar.Kind(), sbVertical);
}

TEST_F(HScrollWidget, LargeChangeFollowsMaxOnRangeChanges) {
    EXPECT_EQ(bar.LargeChange, 0);
    bar.SetMin(5);
    EXPECT_EQ(bar.LargeChange, 5);
    bar.SetMax(1000);
    EXPECT_EQ(bar.LargeChange, 50);
    bar.SetMax(19);
    EXPECT_EQ(bar.LargeChange, 1);  // never 0 once set
    bar.SetPageSize(100);
    EXPECT_TRUE(bar.IsFull());
    bar.SetPageSize(1);
    EXPECT_FALSE(bar.IsFull());
}

TEST_F(HScrollWidget, ThumbDragStopsAtTheEndAndKeepsTheLastX) {
    Press(23);  // on the thumb (15 .. 32)
    EXPECT_EQ(bar.ActiveItem(), aiPage);
    EXPECT_FALSE(bar.RepeatTimer().isActive());
    Move(33);
    EXPECT_EQ(bar.Position(), 6);
    EXPECT_EQ(bar.Layout().Page.Left, 25);
    EXPECT_EQ(bar.LastX(), 33);
    EXPECT_EQ(Take(), (Events{"scroll 6", "modified"}));

    Move(400);  // cut at the track's end
    EXPECT_EQ(bar.Layout().Page.Left, 168);
    EXPECT_EQ(bar.Position(), 95);
    EXPECT_EQ(bar.LastX(), 33);
    Move(300);  // still beyond: nothing moves, the events come all the same
    EXPECT_EQ(bar.Layout().Page.Left, 168);
    EXPECT_EQ(bar.LastX(), 33);
    EXPECT_EQ(Take(), (Events{"scroll 95", "modified", "scroll 95", "modified"}));
    Move(30);  // back past the kept x: the thumb follows again
    EXPECT_EQ(bar.Layout().Page.Left, 165);
    EXPECT_EQ(bar.LastX(), 30);

    Release(30);
    EXPECT_EQ(bar.ActiveItem(), aiNone);
    Move(60);  // no longer on the thumb: nothing moves
    EXPECT_EQ(bar.Layout().Page.Left, 165);
}

TEST_F(HScrollWidget, ArrowRepeatStepsByMinStepAndAShortClickStepsOnce) {
    Press(190);  // right button
    EXPECT_EQ(bar.ActiveItem(), aiRightButton);
    EXPECT_TRUE(bar.RepeatActive());
    EXPECT_TRUE(bar.RepeatTimer().isActive());
    EXPECT_EQ(bar.Position(), 0);  // no step at the press itself
    bar.OnRepeatTimer();
    bar.OnRepeatTimer();
    EXPECT_EQ(bar.Position(), 2);
    EXPECT_TRUE(bar.RepeatTimer().isActive());
    Release(190);
    EXPECT_TRUE(bar.RepeatTimer().isActive());  // stops itself at the next tick
    bar.OnRepeatTimer();
    EXPECT_EQ(bar.Position(), 3);
    EXPECT_FALSE(bar.RepeatTimer().isActive());
    EXPECT_EQ(bar.ActiveItem(), aiNone);

    bar.MinStep = 5;
    Press(190);
    Release(190);
    bar.OnRepeatTimer();
    EXPECT_EQ(bar.Position(), 8);
    EXPECT_FALSE(bar.RepeatTimer().isActive());

    Press(5);  // left button, down to Min and no further
    for (int i = 0; i < 3; ++i)
        bar.OnRepeatTimer();
    EXPECT_EQ(bar.Position(), 0);
    Release(5);
    bar.OnRepeatTimer();
    EXPECT_EQ(bar.Position(), 0);
}

TEST_F(HScrollWidget, TrackPagingStopsUnderThePointer) {
    Press(150);  // a fresh bar pages by 0
    bar.OnRepeatTimer();
    EXPECT_EQ(bar.Position(), 0);
    Release(150);
    bar.OnRepeatTimer();

    bar.SetMax(1000);  // page step 50, 8-pixel thumb
    Press(150);
    EXPECT_EQ(bar.ActiveItem(), aiTrackAfter);
    int ticks = 0;
    while (bar.RepeatTimer().isActive() && ticks < 100) {
        bar.OnRepeatTimer();
        ++ticks;
    }
    EXPECT_LT(ticks, 100);
    EXPECT_LE(bar.Layout().Page.Left, 150);
    EXPECT_GE(bar.Layout().Page.Right, 150);
    EXPECT_LE(bar.Position(), 817);
    Release(150);

    Press(20);
    EXPECT_EQ(bar.ActiveItem(), aiTrackBefore);
    ticks = 0;
    while (bar.RepeatTimer().isActive() && ticks < 100) {
        bar.OnRepeatTimer();
        ++ticks;
    }
    EXPECT_LT(ticks, 100);
    EXPECT_LE(bar.Layout().Page.Left, 20);  // reached the pointer near the start
    EXPECT_LT(bar.Position(), 50);
    Release(20);
}

TEST_F(HScrollWidget, DegenerateWidthsDoNotFail) {
    for (int w : {1, 10, 29, 30, 31, 38}) {
        bar.resize(w, 17);
        bar.SetMax(1000);
        Press(w / 2);
        bar.OnRepeatTimer();
        Move(w);
        Release(w / 2);
        bar.OnRepeatTimer();
        testctl::Shot(bar);
    }
}

TEST_F(HScrollWidget, Pixels) {
    constexpr TColor face = 0x563412;
    QImage img = testctl::Shot(bar);
    ASSERT_EQ(img.size(), QSize(200, 17));
    // Sunken border around the whole control.
    EXPECT_EQ(PixelAt(img, 0, 0), clGray);
    EXPECT_EQ(PixelAt(img, 100, 0), clGray);
    EXPECT_EQ(PixelAt(img, 0, 16), clGray);
    EXPECT_EQ(PixelAt(img, 199, 0), clWhite);
    EXPECT_EQ(PixelAt(img, 199, 16), clWhite);
    EXPECT_EQ(PixelAt(img, 100, 16), clWhite);
    // Left button, raised: white left and top, dark right and bottom.
    EXPECT_EQ(PixelAt(img, 1, 8), clWhite);
    EXPECT_EQ(PixelAt(img, 5, 1), clWhite);
    EXPECT_EQ(PixelAt(img, 14, 8), 0x5A5A5Au);
    EXPECT_EQ(PixelAt(img, 5, 15), 0x5A5A5Au);
    EXPECT_EQ(PixelAt(img, 4, 4), face);
    // Its arrow, tip left, m = 6: columns 6 (1 pixel), 7 (3), 8 (5).
    struct P {
        int x, y;
        bool black;
    } arrow[] = {
        {8, 5, false}, {8, 6, true},  {8, 10, true}, {8, 11, false}, {7, 6, false}, {7, 7, true},
        {7, 9, true},  {7, 10, false}, {6, 7, false}, {6, 8, true},  {6, 9, false}, {5, 8, false},
        // right button, tip right: x = 185 + 6
        {191, 5, false}, {191, 6, true}, {191, 10, true}, {191, 11, false}, {192, 7, true}, {192, 9, true},
        {192, 10, false}, {193, 8, true}, {193, 7, false}, {194, 8, false},
    };
    for (const P& p : arrow)
        EXPECT_EQ(PixelAt(img, p.x, p.y), p.black ? clBlack : face) << p.x << "," << p.y;
    // Checkerboard: white where x + y is odd.
    for (int y = 1; y <= 15; ++y)
        for (int x : {100, 101})
            EXPECT_EQ(PixelAt(img, x, y), (x + y) % 2 ? clWhite : 0xAAAAAAu) << x << "," << y;
    // Thumb at 15 .. 31, rows 1 .. 15.
    EXPECT_EQ(PixelAt(img, 20, 1), clWhite);
    EXPECT_EQ(PixelAt(img, 20, 2), 0xDCDCDCu);
    EXPECT_EQ(PixelAt(img, 20, 3), 0xD6D6D6u);
    EXPECT_EQ(PixelAt(img, 20, 14), 0x949494u);
    EXPECT_EQ(PixelAt(img, 20, 15), 0x5A5A5Au);
    EXPECT_EQ(PixelAt(img, 15, 8), 0xDCDCDCu);
    EXPECT_EQ(PixelAt(img, 31, 8), clGray);
    EXPECT_EQ(PixelAt(img, 32, 8), (32 + 8) % 2 ? clWhite : 0xAAAAAAu);
    // Rounded corners: the outer three pixels keep the track, five are blended.
    EXPECT_EQ(PixelAt(img, 15, 1), 0xAAAAAAu);
    EXPECT_EQ(PixelAt(img, 16, 1), clWhite);
    EXPECT_EQ(PixelAt(img, 15, 2), clWhite);
    EXPECT_EQ(PixelAt(img, 17, 1), AvgColor(clWhite, 0xAAAAAA));
    EXPECT_EQ(PixelAt(img, 16, 2), AvgColor(0xDCDCDC, 0xAAAAAA));
    EXPECT_EQ(PixelAt(img, 18, 1), AvgColor(clWhite, clWhite));
    EXPECT_EQ(PixelAt(img, 19, 1), clWhite);  // outside the blend
    EXPECT_EQ(PixelAt(img, 31, 15), 0xAAAAAAu);  // bottom-right box
    EXPECT_EQ(PixelAt(img, 30, 15), clWhite);
    EXPECT_EQ(PixelAt(img, 31, 14), clWhite);
    EXPECT_EQ(PixelAt(img, 29, 15), AvgColor(0x5A5A5A, 0xAAAAAA));
    EXPECT_EQ(PixelAt(img, 30, 14), AvgColor(0x949494, 0xAAAAAA));

    Press(5);  // the pressed left button
    img = testctl::Shot(bar);
    EXPECT_EQ(PixelAt(img, 1, 8), clBlack);
    EXPECT_EQ(PixelAt(img, 5, 1), clBlack);
    EXPECT_EQ(PixelAt(img, 2, 8), clGray);
    EXPECT_EQ(PixelAt(img, 5, 2), clGray);
    EXPECT_EQ(PixelAt(img, 14, 8), clWhite);
    EXPECT_EQ(PixelAt(img, 5, 15), clWhite);
    Release(5);
}

}  // namespace
