#include "controls/hscrollbar.h"

#include <algorithm>
#include <array>

#include <QMouseEvent>
#include <QPainter>

namespace HScroll {

namespace {

using int128 = __int128;

// Range arithmetic in 128 bits, brought back into the 64-bit range.
int64_t Clamp64(int128 v) {
    return int64_t(std::clamp<int128>(v, INT64_MIN, INT64_MAX));
}

int128 Range(const THScrollValues& v) {
    const int128 r = int128(v.Max) - v.Min;
    return r > 0 ? r : 1;
}

void SetPixel(QImage& img, int x, int y, TColor c) {
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        img.setPixel(x, y, ToQColor(c).rgb());
}

TColor GetPixel(const QImage& img, int x, int y) {
    if (x >= 0 && y >= 0 && x < img.width() && y < img.height())
        return FromQRgb(img.pixel(x, y));
    return clBlack;
}

void FillRect(QImage& img, const TRect& r, TColor c) {
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, img.height()); ++y)
        for (int x = std::max(r.Left, 0); x < std::min(r.Right, img.width()); ++x)
            img.setPixel(x, y, ToQColor(c).rgb());
}

// A pen path through points: each segment without its end point.
void Path(QImage& img, std::initializer_list<std::array<int, 2>> pts, TColor c) {
    const std::array<int, 2>* prev = nullptr;
    for (const auto& p : pts) {
        if (prev)
            DrawLine(img, (*prev)[0], (*prev)[1], p[0], p[1], c);
        prev = &p;
    }
}

}  // namespace

int ThumbLength(const THScrollValues& v, int trackLen, bool cutAtTrack) {
    int128 t = int128(v.PageSize) * trackLen / Range(v);
    if (cutAtTrack && t > trackLen)
        t = trackLen;
    if (t < MinPageLen)
        t = MinPageLen;
    return int(std::min<int128>(t, INT32_MAX / 2));
}

void ComputeAreas(THScrollLayout& a, int width, int height, const THScrollValues& v) {
    if (width == 0 || height == 0)
        return;
    const int S = ButtonSize, W = width, H = height;
    a.TrackLen = W - 2 * S;
    const int t = ThumbLength(v, a.TrackLen, false);
    a.LeftButton = {1, 1, S - 1, H - 2};
    a.RightButton = {W - S, 1, W - 2, H - 2};
    a.Track = {S, 1, W - S, H - 1};
    a.PageTemplate = {0, 1, t, H - 2};
    ComputePage(a, height, v);
}

void ComputePage(THScrollLayout& a, int height, const THScrollValues& v) {
    const int L = a.TrackLen;
    const int T = ThumbLength(v, L);
    a.PageLen = T;
    // The offset counts from Min, so a range that does not start at 0 still
    // puts the thumb at the track's start at Min; it never leaves the track
    // on the left either.
    int128 d = int128(L) * (int128(v.Position) - v.Min) / Range(v);
    if (d < 0)
        d = 0;
    if (T + d > L)
        d = T >= L ? 0 : L - T;
    const int left = int(d) + ButtonSize;
    a.Page = {left, 1, left + T, height - 2};
}

bool ClampPosition(const THScrollValues& v, int64_t wanted, const TPositionLimits& limits, int64_t& result) {
    int128 p = wanted;
    if (p < v.Min)
        p = v.Min;
    if (p == v.Position)
        return false;
    if (limits.InForce) {
        p = std::min<int128>(p, limits.Upper);
        p = std::max<int128>(p, limits.Lower);
    }
    const int128 keep = int128(v.PageSize) * 5 / 6;
    if (p + keep > v.Max)
        p = int128(v.Max) - keep;
    if (p < 0)
        p = 0;
    result = Clamp64(p);
    return true;
}

TActiveItem HitTest(const THScrollLayout& a, int x) {
    if (x <= a.LeftButton.Right)
        return aiLeftButton;
    if (x > a.Track.Right)
        return aiRightButton;
    if (x < a.Page.Left)
        return aiTrackBefore;
    if (x > a.Page.Right)
        return aiTrackAfter;
    return aiPage;
}

bool ShiftPage(TRect& page, int dx, const TRect& track) {
    bool whole = true;
    page.Left += dx;
    page.Right += dx;
    if (page.Left < track.Left) {
        const int back = track.Left - page.Left;
        page.Left += back;
        page.Right += back;
        whole = false;
    }
    if (page.Right > track.Right) {
        const int back = page.Right - track.Right;
        page.Left -= back;
        page.Right -= back;
        whole = false;
    }
    return whole;
}

int64_t PositionFromThumb(const THScrollLayout& a, const THScrollValues& v, int pageLeft) {
    const int span = a.TrackLen - a.PageLen;
    if (span <= 0)
        return v.Min;
    // Counted from Min, like the thumb's offset, so the thumb at the track's
    // start means Min and never a position below it.
    int128 p = int128(v.Min) + int128(pageLeft - ButtonSize) * (Range(v) - v.PageSize / 2) / span;
    if (p > v.Max)
        p = v.Max;
    return Clamp64(p);
}

TPositionLimits PageLimits(const THScrollLayout& a, const THScrollValues& v, TActiveItem item, int lastX) {
    TPositionLimits lim;
    lim.InForce = true;
    const int L = a.TrackLen, T = a.PageLen;
    const int128 range = Range(v);
    if (item == aiTrackAfter) {
        int p = lastX - a.Page.Left + T / 2;
        p = std::min(p, L - T);
        lim.Upper = Clamp64(L > 0 ? range * p / L + v.Position : int128(v.Position));
        lim.Lower = 0;
    } else {
        // Towards the start the limit follows the pointer too, the mirror of
        // the step towards the end, so paging can reach the start.
        int p = a.Page.Left + T / 2 - lastX;
        p = std::clamp(p, 0, std::max(L - T, 0));
        lim.Upper = Clamp64(range);
        lim.Lower = Clamp64(L > 0 ? int128(v.Position) - range * p / L : int128(v.Position));
    }
    return lim;
}

TColor AvgColor(TColor a, TColor b) {
    TColor out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return out;
}

void DrawLine(QImage& img, int x0, int y0, int x1, int y1, TColor c) {
    if (y0 == y1) {
        const int step = x1 > x0 ? 1 : -1;
        for (int x = x0; x != x1; x += step)
            SetPixel(img, x, y0, c);
    } else if (x0 == x1) {
        const int step = y1 > y0 ? 1 : -1;
        for (int y = y0; y != y1; y += step)
            SetPixel(img, x0, y, c);
    }
}

void DrawButton(QImage& img, const TRect& r, bool leftButton, bool pressed, TColor face) {
    const int l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
    FillRect(img, r, face);
    if (!pressed) {
        Path(img, {{l, b}, {l, t}, {rr, t}}, clWhite);
        Path(img, {{rr, t}, {rr, b}, {l, b}}, ButtonShadow);
    } else {
        Path(img, {{l, b}, {l, t}, {rr, t}}, clBlack);
        Path(img, {{l + 1, b - 1}, {l + 1, t + 1}, {rr - 1, t + 1}}, clGray);
        Path(img, {{rr, t}, {rr, b}, {l, b}}, clWhite);
    }
    // m counts from the control's top, not from the button's.
    const int m = (b - t - 2) / 2;
    if (leftButton) {
        const int x = l + 7;
        DrawLine(img, x, m, x, m + 5, clBlack);
        DrawLine(img, x - 1, m + 1, x - 1, m + 4, clBlack);
        SetPixel(img, x - 2, m + 2, clBlack);
    } else {
        const int x = l + 6;
        DrawLine(img, x, m, x, m + 5, clBlack);
        DrawLine(img, x + 1, m + 1, x + 1, m + 4, clBlack);
        SetPixel(img, x + 2, m + 2, clBlack);
    }
}

void DrawBackground(QImage& img, const TRect& r) {
    // A 2-pixel wide pattern as high as the rectangle, tiled from the image's
    // origin: column 0 white on odd rows, column 1 white on even rows.
    const int ph = r.Bottom - r.Top + 1;
    if (ph <= 0)
        return;
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, img.height()); ++y)
        for (int x = std::max(r.Left, 0); x < std::min(r.Right, img.width()); ++x) {
            const bool oddRow = (y % ph) % 2 == 1;
            const bool white = (x % 2 == 0) == oddRow;
            img.setPixel(x, y, ToQColor(white ? clWhite : TrackDark).rgb());
        }
}

// The first shaded row gets 220 itself and each further row one step less;
// the level is stepped row by row, as the drawing loop does.
int PageRowLevel(const TRect& r, int y) {
    const double step = 90.0 / (r.Bottom - r.Top + 1);
    double level = 220.0;
    for (int row = r.Top + 1; row < y; ++row)
        level -= step;
    return int(level);
}

void DrawPage(QImage& img, const TRect& r) {
    const int l = r.Left, t = r.Top, rr = r.Right, b = r.Bottom;
    if (rr <= l || b < t)
        return;
    // Corner boxes: origin of the outermost pixel, and the inward direction.
    struct Box {
        int x, y, dx, dy;
        TColor saved[4][4];
    } boxes[4] = {
        {l, t, 1, 1, {}},
        {rr - 1, t, -1, 1, {}},
        {l, b, 1, -1, {}},
        {rr - 1, b, -1, -1, {}},
    };
    for (Box& box : boxes)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                box.saved[j][i] = GetPixel(img, box.x + i * box.dx, box.y + j * box.dy);

    for (int y = t + 1; y <= b - 1; ++y) {
        const int g = PageRowLevel(r, y);
        DrawLine(img, l, y, rr, y, TColor(g | (g << 8) | (g << 16)));
    }
    DrawLine(img, l, t, rr, t, clWhite);
    DrawLine(img, l, b, rr, b, ButtonShadow);
    DrawLine(img, l, t, l, b, PageLeftEdge);
    DrawLine(img, rr - 1, t, rr - 1, b, clGray);

    static const int restore[][2] = {{0, 0}, {1, 0}, {0, 1}};
    static const int blend[][2] = {{2, 0}, {3, 0}, {0, 2}, {0, 3}, {1, 1}};
    for (const Box& box : boxes) {
        for (const auto& p : restore)
            SetPixel(img, box.x + p[0] * box.dx, box.y + p[1] * box.dy, box.saved[p[1]][p[0]]);
        for (const auto& p : blend) {
            const int x = box.x + p[0] * box.dx, y = box.y + p[1] * box.dy;
            SetPixel(img, x, y, AvgColor(GetPixel(img, x, y), box.saved[p[1]][p[0]]));
        }
    }
}

void DrawBorder(QImage& img, int width, int height) {
    Path(img, {{0, height}, {0, 0}, {width - 1, 0}}, clGray);
    Path(img, {{width - 1, 0}, {width - 1, height - 1}, {0, height - 1}}, clWhite);
}

}  // namespace HScroll

using namespace HScroll;

THScrollBar::THScrollBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    FTimer.setInterval(200);
    connect(&FTimer, &QTimer::timeout, this, &THScrollBar::OnRepeatTimer);
}

THScrollBar::~THScrollBar() = default;

void THScrollBar::requestRepaint(bool now) { now ? repaint() : update(); }

void THScrollBar::PropertiesModified() {
    if (OnPropertiesModified)
        OnPropertiesModified(this);
}

void THScrollBar::Scroll() {
    if (OnScroll) {
        int64_t pos = V.Position;  // what the handler does to it is not read back
        OnScroll(this, scTrack, pos);
    }
}

void THScrollBar::SetMax(int64_t v) {
    if (v > V.Min && v != V.Max) {
        V.Max = v;
        LargeChange = std::max<int64_t>(V.Max / 20, 1);
        ComputePage();
        requestRepaint(true);
    }
    PropertiesModified();
}

void THScrollBar::SetMin(int64_t v) {
    if (v < V.Max) {
        if (v < 0)
            v = 0;
        if (v != V.Min) {
            V.Min = v;
            LargeChange = std::max<int64_t>(V.Max / 20, 1);
            ComputePage();
            requestRepaint(true);
        }
    }
    PropertiesModified();
}

void THScrollBar::SetPosition(int64_t v) {
    int64_t p = 0;
    if (ClampPosition(V, v, FLimits, p)) {
        V.Position = p;
        ComputePage();
        requestRepaint(true);
        Scroll();
    }
    PropertiesModified();
}

void THScrollBar::SetPageSize(int64_t v) {
    if (v != V.PageSize) {
        V.PageSize = v;
        ComputePage();
        requestRepaint(true);
    }
    PropertiesModified();
}

void THScrollBar::ComputeAreas() { HScroll::ComputeAreas(A, width(), height(), V); }

void THScrollBar::ComputePage() { HScroll::ComputePage(A, height(), V); }

bool THScrollBar::DetectFull() const { return A.PageLen >= A.TrackLen; }

void THScrollBar::DetectActiveItem(int X) {
    if (!A.Computed())
        ComputeAreas();
    FActiveItem = FKind == sbHorizontal ? HitTest(A, X) : aiNone;
}

bool THScrollBar::MovePage(int Dx) {
    TRect page = A.Page;
    const bool whole = ShiftPage(page, Dx, A.Track);
    if (page.Left == A.Page.Left)
        return whole;
    A.Page = page;
    V.Position = PositionFromThumb(A, V, page.Left);
    requestRepaint(true);
    return whole;
}

static int64_t Add64(int64_t a, int64_t b) {
    return int64_t(std::clamp<__int128>(__int128(a) + b, INT64_MIN, INT64_MAX));
}

void THScrollBar::OnRepeatTimer() {
    FTimer.stop();
    DetectActiveItem(FLastX);
    switch (FActiveItem) {
    case aiLeftButton:
        SetPosition(Add64(V.Position, -MinStep));
        FTimer.start();
        break;
    case aiRightButton:
        SetPosition(Add64(V.Position, MinStep));
        FTimer.start();
        break;
    case aiTrackBefore:
    case aiTrackAfter: {
        FLimits = PageLimits(A, V, FActiveItem, FLastX);
        SetPosition(Add64(V.Position, FActiveItem == aiTrackBefore ? -LargeChange : LargeChange));
        FLimits = TPositionLimits{};
        FTimer.start();
        break;
    }
    default:
        break;
    }
    if (!FRepeatActive) {
        FTimer.stop();
        FActiveItem = aiNone;
        requestRepaint(true);
    }
}

void THScrollBar::mousePressEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    DetectActiveItem(x);
    FLastX = x;
    switch (FActiveItem) {
    case aiLeftButton:
    case aiRightButton:
        requestRepaint(true);
        [[fallthrough]];
    case aiTrackBefore:
    case aiTrackAfter:
        FRepeatActive = true;
        FTimer.start();
        break;
    default:
        break;
    }
}

void THScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int x = event->position().toPoint().x();
    if (FActiveItem == aiPage) {
        if (x != FLastX) {
            if (MovePage(x - FLastX))
                FLastX = x;
            Scroll();
            PropertiesModified();
        }
    } else {
        FLastX = x;
    }
}

void THScrollBar::mouseReleaseEvent(QMouseEvent*) {
    // The timer runs on to its next tick, which takes the last step if none
    // was taken yet and then stops.
    FRepeatActive = false;
    FActiveItem = aiNone;
    requestRepaint(true);
}

void THScrollBar::resizeEvent(QResizeEvent*) {
    ComputeAreas();
    requestRepaint(true);
}

void THScrollBar::paintEvent(QPaintEvent*) {
    if (!A.Computed())
        ComputeAreas();
    const int W = width(), H = height();
    if (W <= 0 || H <= 0)
        return;
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(palette().color(QPalette::Button));
    // Only the horizontal form is drawn; a vertical bar shows its plain face.
    if (FKind == sbHorizontal && A.Computed()) {
        const TColor face = FromQRgb(palette().color(QPalette::Button).rgb());
        DrawButton(img, A.LeftButton, true, FActiveItem == aiLeftButton, face);
        DrawButton(img, A.RightButton, false, FActiveItem == aiRightButton, face);
        DrawBackground(img, A.Track);
        DrawPage(img, A.Page);
        DrawBorder(img, W, H);
    }
    QPainter(this).drawImage(0, 0, img);
}
