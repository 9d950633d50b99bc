#pragma once
// THScrollBar: a self-drawn horizontal scroll bar over a signed 64-bit range,
// with arrow buttons, a dithered track and a rounded, shaded thumb.
//
// Layout, clamping, hit testing, the thumb-to-position mapping and every
// drawing step are plain functions in namespace HScroll; the widget keeps
// the state, turns mouse input and its repeat timer into calls of them and
// paints into an off-screen image.
#include <cstdint>
#include <functional>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "controls/ctrltypes.h"

enum TScrollBarKind { sbHorizontal = 0, sbVertical = 1 };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

namespace HScroll {

constexpr int ButtonSize = 15;
constexpr int MinPageLen = 8;
constexpr TColor ButtonShadow = 0x5A5A5A;
constexpr TColor TrackDark = 0xAAAAAA;
constexpr TColor PageLeftEdge = 0xDCDCDC;

// Active items: what a mouse x lies over.
enum TActiveItem { aiLeftButton = 0, aiRightButton = 1, aiPage = 2, aiTrackBefore = 3, aiTrackAfter = 4, aiNone = 5 };

struct THScrollValues {
    int64_t Min = 0;
    int64_t Max = 100;
    int64_t Position = 0;
    int64_t PageSize = 10;
};

struct THScrollLayout {
    int TrackLen = 0;          // L
    int PageLen = MinPageLen;  // T
    TRect LeftButton;
    TRect RightButton;
    TRect Track;
    TRect PageTemplate{-1, 0, 0, 0};  // left below 0: not laid out yet
    TRect Page;
    bool Computed() const { return PageTemplate.Left >= 0; }
};

// Thumb length for a track of trackLen pixels: at most the track, at least 8.
int ThumbLength(const THScrollValues& v, int trackLen, bool cutAtTrack = true);
// Lays out buttons, track and thumb; leaves the layout alone when width or
// height is 0.
void ComputeAreas(THScrollLayout& a, int width, int height, const THScrollValues& v);
// Thumb length and rectangle from range and position.
void ComputePage(THScrollLayout& a, int height, const THScrollValues& v);

// The position SetPosition stores for v, or false when v (after the floor at
// Min) equals the current position and nothing is to be done.
struct TPositionLimits {
    bool InForce = false;
    int64_t Upper = 0;
    int64_t Lower = 0;
};
bool ClampPosition(const THScrollValues& v, int64_t wanted, const TPositionLimits& limits, int64_t& result);

TActiveItem HitTest(const THScrollLayout& a, int x);

// Shifts page by dx within track; false when the move had to be cut.
bool ShiftPage(TRect& page, int dx, const TRect& track);
// The position a thumb whose left side is at pageLeft stands for.
int64_t PositionFromThumb(const THScrollLayout& a, const THScrollValues& v, int pageLeft);

// The position limits of one page step towards the start (item 3) or the
// end (item 4) with the pointer at lastX: paging stops once the thumb's
// centre has reached the pointer.
TPositionLimits PageLimits(const THScrollLayout& a, const THScrollValues& v, TActiveItem item, int lastX);

// Each 8-bit component halved from the sum, rounded down.
TColor AvgColor(TColor a, TColor b);

// Drawing steps on the off-screen image. Lines follow the classic rule:
// from the start point up to, not including, the end point.
void DrawLine(QImage& img, int x0, int y0, int x1, int y1, TColor c);
void DrawButton(QImage& img, const TRect& r, bool leftButton, bool pressed, TColor face);
void DrawBackground(QImage& img, const TRect& r);
void DrawPage(QImage& img, const TRect& r);
void DrawBorder(QImage& img, int width, int height);
// The grey of the thumb's row y (t < y < b).
int PageRowLevel(const TRect& r, int y);

}  // namespace HScroll

class THScrollBar : public QWidget {
    Q_OBJECT
public:
    using THScrollEvent = std::function<void(THScrollBar* Sender, TScrollCode ScrollCode, int64_t& ScrollPos)>;
    using TNotifyEvent = std::function<void(THScrollBar* Sender)>;

    explicit THScrollBar(QWidget* parent = nullptr);
    ~THScrollBar() override;

    THScrollEvent OnScroll;
    TNotifyEvent OnPropertiesModified;
    // Plain fields, as the owner may set them directly.
    int64_t LargeChange = 0;
    int64_t MinStep = 1;

    TScrollBarKind Kind() const { return FKind; }
    int64_t Max() const { return V.Max; }
    int64_t Min() const { return V.Min; }
    int64_t Position() const { return V.Position; }
    int64_t PageSize() const { return V.PageSize; }
    bool IsFull() const { return DetectFull(); }

    void SetKind(TScrollBarKind v) { FKind = v; }
    void SetMax(int64_t v);
    void SetMin(int64_t v);
    void SetPosition(int64_t v);
    void SetPageSize(int64_t v);

    const HScroll::THScrollLayout& Layout() const { return A; }
    HScroll::TActiveItem ActiveItem() const { return FActiveItem; }
    int LastX() const { return FLastX; }
    bool RepeatActive() const { return FRepeatActive; }
    const QTimer& RepeatTimer() const { return FTimer; }

    void ComputeAreas();
    void ComputePage();
    bool MovePage(int Dx);
    void DetectActiveItem(int X);
    bool DetectFull() const;

public slots:
    // One repeat step; the timer calls it every 200 ms while it runs.
    void OnRepeatTimer();

protected:
    // Every repaint the bar asks for goes through here; now means painted
    // before returning.
    virtual void requestRepaint(bool now);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PropertiesModified();
    void Scroll();

    HScroll::THScrollValues V;
    HScroll::THScrollLayout A;
    TScrollBarKind FKind = sbHorizontal;
    QTimer FTimer;
    int FLastX = 0;
    HScroll::TPositionLimits FLimits;
    bool FRepeatActive = false;
    HScroll::TActiveItem FActiveItem = HScroll::aiNone;
};
