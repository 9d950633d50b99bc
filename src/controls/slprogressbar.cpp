#include "controls/slprogressbar.h"

#include <algorithm>
#include <climits>

#include <QFontMetrics>
#include <QPainter>

namespace SlProgress {

namespace {

// The range as the divisor of every fraction. The setters accept Max == Min;
// a zero range then counts as a range of one, so one step above Min already
// fills the bar and reads "100 %", and nothing divides by zero.
int64_t RangeDivisor(const TSlProgressProps& p) {
    const int64_t range = int64_t(p.Max) - p.Min;
    return range == 0 ? 1 : range;
}

int ClampToInt(int64_t v, int lo, int hi) {
    return int(std::clamp<int64_t>(v, lo, hi));
}

std::string Decimal(int64_t v) { return std::to_string(v); }

std::string WithCommas(int v) {
    const bool negative = v < 0;
    const std::string digits = std::to_string(negative ? -int64_t(v) : int64_t(v));
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// "0x" and the magnitude in upper-case hex; the sign is the caller's.
std::string HexMagnitude(int v) {
    static const char kDigits[] = "0123456789ABCDEF";
    uint64_t m = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[m & 0xF]);
        m >>= 4;
    } while (m != 0);
    return "0x" + digits;
}

std::string NumberText(const TSlProgressProps& p, int value, bool negative) {
    if (p.Radix == 10)
        return (p.HasComma ? WithCommas(value) : Decimal(value)) + p.PostfixText;
    return (negative ? "- " : "") + HexMagnitude(value) + p.PostfixText;
}

}  // namespace

TColor GetColor(TColor Begin, TColor End, int Pos, int Extent) {
    if (Extent <= 0)
        return Begin & 0xFFFFFF;
    TColor result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int64_t b = (Begin >> shift) & 0xFF;
        const int64_t e = (End >> shift) & 0xFF;
        const int64_t c = b + (e - b) * Pos / Extent;
        result |= TColor(c & 0xFF) << shift;
    }
    return result;
}

std::vector<TBarPiece> EdgeFills(const TRect& r, TExtBevelOuter kind) {
    if (kind == ebvNone || r.IsEmpty())
        return {};
    const TColor topLeft = kind == ebvLowered ? EdgeShadow : EdgeHighlight;
    const TColor bottomRight = kind == ebvLowered ? EdgeHighlight : EdgeShadow;
    return {
        {TBarPiece::pkFill, {r.Left, r.Top, r.Left + 1, r.Bottom}, topLeft},
        {TBarPiece::pkFill, {r.Left, r.Top, r.Right, r.Top + 1}, topLeft},
        {TBarPiece::pkFill, {r.Right - 1, r.Top, r.Right, r.Bottom}, bottomRight},
        {TBarPiece::pkFill, {r.Left, r.Bottom - 1, r.Right, r.Bottom}, bottomRight},
    };
}

std::string BuildText(const TSlProgressProps& p) {
    if (p.ShowTextStyle == estPercent)
        return Decimal((int64_t(p.Position) - p.Min) * 100 / RangeDivisor(p)) + " %";
    return NumberText(p, p.Position, p.Position < 0);
}

std::string BuildWidestText(const TSlProgressProps& p) {
    if (p.ShowTextStyle == estPercent)
        return "100 %";
    // The sign comes from Position, not from Max: a negative position needs
    // room for the "- " in front.
    return NumberText(p, p.Max, p.Position < 0);
}

TRect InnerRect(int width, int height, TExtBevelOuter bevelOuter) {
    TRect r{0, 0, width, height};
    if (bevelOuter != ebvNone)
        r = {r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
    return r;
}

bool BarRect(const TSlProgressProps& p, const TRect& r, TRect& bar) {
    bar = r;
    if (p.Position == p.Min)
        return false;
    const int64_t done = int64_t(p.Position) - p.Min;
    if (p.Orientation == eorHorizontal) {
        const int64_t len = done * (r.Right - r.Left) / RangeDivisor(p);
        bar.Right = ClampToInt(int64_t(bar.Left) + len, std::min(r.Left, r.Right), r.Right);
    } else {
        const int64_t len = done * (r.Bottom - r.Top) / RangeDivisor(p);
        bar.Top = ClampToInt(int64_t(bar.Bottom) - len, r.Top, std::max(r.Top, r.Bottom));
    }
    return true;
}

std::vector<TBarPiece> BarPieces(const TSlProgressProps& p, const TRect& r, int glyphWidth, int glyphHeight) {
    std::vector<TBarPiece> out;
    TRect b;
    if (!BarRect(p, r, b) || b.IsEmpty())
        return out;
    const bool horz = p.Orientation == eorHorizontal;
    const int T = horz ? r.Bottom - r.Top : r.Right - r.Left;
    const int E = horz ? r.Right - r.Left : r.Bottom - r.Top;
    auto fill = [&](const TRect& rc, TColor c) { out.push_back({TBarPiece::pkFill, rc, c}); };
    auto bevel = [&](const TRect& rc) { out.push_back({TBarPiece::pkBevel, rc, clBlack}); };

    switch (p.Style) {
    case sSolid:
        fill(b, p.BeginColor);
        bevel(b);
        break;
    case sExSolid:
        if (horz) {
            for (int x = b.Left; x < b.Right; ++x)
                fill({x, b.Top, x + 1, b.Bottom}, GetColor(p.BeginColor, p.EndColor, x - b.Left, E));
        } else {
            for (int y = b.Bottom - 1; y >= b.Top; --y)
                fill({b.Left, y, b.Right, y + 1}, GetColor(p.BeginColor, p.EndColor, b.Bottom - y, E));
        }
        bevel(b);
        break;
    case sRectangles:
    case sExRectangles: {
        const int K = T * 2 / 3 + 2;
        if (K <= 0)
            break;
        const bool graded = p.Style == sExRectangles;
        auto block = [&](const TRect& rc, int pos) {
            if (rc.IsEmpty())
                return;
            fill(rc, graded ? GetColor(p.BeginColor, p.EndColor, pos, E) : p.BeginColor);
            bevel(rc);
        };
        // The last boundary starts where the loop starts, so a full bar too
        // short for one block is filled from its own start, not from pixel 0.
        if (horz) {
            int last = b.Left;
            for (int x = b.Left + K; x < b.Right; x += K) {
                block({x - K, b.Top, x - 2, b.Bottom}, x - b.Left);
                last = x;
            }
            if (p.Position >= p.Max)
                block({last, b.Top, b.Right, b.Bottom}, last - b.Left);
        } else {
            int last = b.Bottom - 1;
            for (int y = b.Bottom - 1 - K; y >= b.Top; y -= K) {
                block({b.Left, y + 2, b.Right, y + K}, b.Bottom - y);
                last = y;
            }
            if (p.Position >= p.Max)
                block({b.Left, b.Top, b.Right, last}, b.Bottom - last);
        }
        break;
    }
    case sPictures: {
        const int w = glyphWidth, h = glyphHeight;
        if (w <= 0 || h <= 0)
            break;
        auto glyph = [&](int x, int y) { out.push_back({TBarPiece::pkGlyph, {x, y, x + w, y + h}, clBlack}); };
        if (horz) {
            int last = b.Left;
            for (int x = b.Left + w; x <= b.Right - 2; x += w) {
                glyph(x - w, b.Top);
                last = x;
            }
            if (p.Position == p.Max)
                glyph(last, b.Top);
        } else {
            int last = b.Bottom - 1;
            for (int y = b.Bottom - 1 - h; y >= b.Top; y -= h) {
                glyph(b.Left, y);
                last = y;
            }
            if (p.Position == p.Max)
                glyph(b.Left, last - h);
        }
        break;
    }
    }
    return out;
}

TRect PositionStrip(const TSlProgressProps& p, const TRect& c, int oldPosition, int glyphWidth, int glyphHeight) {
    const bool horz = p.Orientation == eorHorizontal;
    const int L = horz ? c.Right - c.Left : c.Bottom - c.Top;
    // Ends far outside the control are cut just beyond it: they repaint
    // nothing more, and the 64-bit product stays out of the pixel range.
    auto f = [&](int v) {
        const int64_t e = (int64_t(v) - p.Min) * L / RangeDivisor(p);
        return ClampToInt(e, -1, std::max(L, 0) + 1);
    };
    const int lo = std::min(oldPosition, p.Position);
    const int hi = std::max(oldPosition, p.Position);
    TRect s;
    if (horz)
        s = {c.Left + f(lo) - 2, c.Top, c.Left + f(hi) + 2, c.Bottom};
    else
        s = {c.Left, c.Bottom - f(hi) - 2, c.Right, c.Bottom - f(lo) + 2};
    if (s.Left > s.Right)
        std::swap(s.Left, s.Right);
    if (s.Top > s.Bottom)
        std::swap(s.Top, s.Bottom);

    int widen = 0;
    if (p.Style == sRectangles || p.Style == sExRectangles)
        widen = (horz ? c.Bottom - c.Top : c.Right - c.Left) * 2 / 3 + 2;
    else if (p.Style == sPictures)
        widen = horz ? glyphWidth : glyphHeight;
    if (horz) {
        s.Left -= widen;
        s.Right += widen;
    } else {
        s.Top -= widen;
        s.Bottom += widen;
    }
    if (s.IsEmpty())
        return TRect{};
    return s;
}

TRect TextRect(TExtPBOrientation o, int width, int height, int tw, int th) {
    if (o == eorHorizontal) {
        const int x = (width - tw) / 2, y = (height - th) / 2;
        return {x, y, x + tw, y + th};
    }
    const int x = (width - th) / 2, y = (height - tw) / 2;
    return {x, y, x + th, y + tw};
}

void TextAnchor(TExtPBOrientation o, int width, int height, int tw, int th, int& x, int& y) {
    if (o == eorHorizontal) {
        x = (width - tw) / 2;
        y = (height - th) / 2;
    } else {
        x = (width - th) / 2 + th;
        y = (height - tw) / 2;
    }
}

}  // namespace SlProgress

using namespace SlProgress;

TSlProgressBar::TSlProgressBar(QWidget* parent) : QWidget(parent) {
    // The whole face is painted from the off-screen image; nothing needs to be
    // erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(150, 16);
}

TSlProgressBar::~TSlProgressBar() = default;

void TSlProgressBar::requestRepaint(const QRect& area, bool now) {
    if (area.isNull())
        now ? repaint() : update();
    else
        now ? repaint(area) : update(area);
}

#define KL63_STORE_REPAINT(field, v) \
    do {                             \
        if (P.field == (v))          \
            return;                  \
        P.field = (v);               \
        Repaint();                   \
    } while (0)

void TSlProgressBar::SetBevelOuter(TExtBevelOuter v) { KL63_STORE_REPAINT(BevelOuter, v); }
void TSlProgressBar::SetBarBevelOuter(TExtBevelOuter v) { KL63_STORE_REPAINT(BarBevelOuter, v); }
void TSlProgressBar::SetOrientation(TExtPBOrientation v) { KL63_STORE_REPAINT(Orientation, v); }
void TSlProgressBar::SetRadix(int v) { KL63_STORE_REPAINT(Radix, v); }
void TSlProgressBar::SetPostfixText(const std::string& v) { KL63_STORE_REPAINT(PostfixText, v); }
void TSlProgressBar::SetShowText(bool v) { KL63_STORE_REPAINT(ShowText, v); }
void TSlProgressBar::SetHasComma(bool v) { KL63_STORE_REPAINT(HasComma, v); }
void TSlProgressBar::SetStyle(TExtPBStyle v) { KL63_STORE_REPAINT(Style, v); }
void TSlProgressBar::SetTransparentGlyph(bool v) { KL63_STORE_REPAINT(TransparentGlyph, v); }

#undef KL63_STORE_REPAINT

void TSlProgressBar::SetMax(int v) {
    if (v < P.Min || v == P.Max)
        return;
    P.Max = v;
    Repaint();
}

void TSlProgressBar::SetMin(int v) {
    if (v > P.Max || v == P.Min)
        return;
    P.Min = v;
    Repaint();
}

void TSlProgressBar::SetPosition(int v) {
    if (v == P.Position)
        return;
    const int old = P.Position;
    P.Position = v;
    InvalidatePosition(old);
    if (P.ShowText)
        InvalidateText();
}

void TSlProgressBar::SetShowTextStyle(TExtShowTextStyle v) {
    if (v == P.ShowTextStyle)
        return;
    P.ShowTextStyle = v;
    if (P.ShowText)
        Repaint();
}

void TSlProgressBar::SetBeginColor(TColor v) {
    if (v == P.BeginColor)
        return;
    P.BeginColor = v;
    if (P.Style != sPictures)
        Repaint();
}

void TSlProgressBar::SetEndColor(TColor v) {
    if (v == P.EndColor)
        return;
    P.EndColor = v;
    if (P.Style == sExSolid || P.Style == sExRectangles)
        Repaint();
}

void TSlProgressBar::SetStep(int v) { P.Step = v; }

void TSlProgressBar::SetGlyph(const QImage& v) {
    FGlyph = v;
    if (!FGlyph.isNull() && FGlyph.width() > 0 && FGlyph.height() > 0) {
        if (P.Orientation == eorVertical)
            resize(FGlyph.width() + 4, height());
        else
            resize(width(), FGlyph.height() + 4);
    }
    if (P.Style == sPictures)
        Repaint();
}

void TSlProgressBar::SetFontColor(TColor v) {
    if (v == FFontColor)
        return;
    FFontColor = v;
    Repaint();
}

// The sum saturates instead of wrapping past the 32-bit range.
void TSlProgressBar::StepBy(int Delta) { SetPosition(ClampToInt(int64_t(P.Position) + Delta, INT_MIN, INT_MAX)); }

void TSlProgressBar::StepIt() { StepBy(P.Step); }

void TSlProgressBar::Loaded() { Repaint(); }

void TSlProgressBar::InvalidatePosition(int Old) {
    const TRect strip = PositionStrip(P, TRect{0, 0, width(), height()}, Old, FGlyph.width(), FGlyph.height());
    if (!strip.IsEmpty())
        requestRepaint(ToQRect(strip), true);
}

void TSlProgressBar::InvalidateText() {
    const QFontMetrics fm(font());
    const QString widest = QString::fromStdString(BuildWidestText(P));
    const TRect r = TextRect(P.Orientation, width(), height(), fm.horizontalAdvance(widest), fm.height());
    // A percentage past 100 is wider than "100 %": the repaint covers the
    // text as it now reads and wherever the last one stood.
    const QString text = QString::fromStdString(BuildText(P));
    const QRect now =
        ToQRect(TextRect(P.Orientation, width(), height(), fm.horizontalAdvance(text), fm.height()));
    QRect area = r.IsEmpty() ? QRect() : ToQRect(r);
    area |= now;
    area |= FTextArea;
    FTextArea = now;
    if (!area.isEmpty())
        requestRepaint(area, false);
}

void TSlProgressBar::PaintBarBevelOuter(QPainter& canvas, TRect r) const {
    for (const TBarPiece& e : EdgeFills(r, P.BarBevelOuter))
        canvas.fillRect(ToQRect(e.Rect), ToQColor(e.Color));
}

void TSlProgressBar::paintEvent(QPaintEvent*) {
    const int W = width(), H = height();
    if (W <= 0 || H <= 0)
        return;
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(palette().color(backgroundRole()));
    {
        QPainter g(&image);
        for (const TBarPiece& e : EdgeFills(TRect{0, 0, W, H}, P.BevelOuter))
            g.fillRect(ToQRect(e.Rect), ToQColor(e.Color));
        const TRect r = InnerRect(W, H, P.BevelOuter);
        for (const TBarPiece& piece : BarPieces(P, r, FGlyph.width(), FGlyph.height())) {
            switch (piece.Kind) {
            case TBarPiece::pkFill:
                g.fillRect(ToQRect(piece.Rect), ToQColor(piece.Color));
                break;
            case TBarPiece::pkBevel:
                PaintBarBevelOuter(g, piece.Rect);
                break;
            case TBarPiece::pkGlyph:
                g.drawImage(QPoint(piece.Rect.Left, piece.Rect.Top), FGlyph);
                break;
            }
        }
        if (P.ShowText) {
            // Every font here is scalable, so the rotated text needs no
            // substitute face.
            g.setFont(font());
            g.setPen(ToQColor(FFontColor));
            const QString text = QString::fromStdString(BuildText(P));
            const QFontMetrics fm(font());
            const int tw = fm.horizontalAdvance(text), th = fm.height();
            int x = 0, y = 0;
            TextAnchor(P.Orientation, W, H, tw, th, x, y);
            FTextArea = ToQRect(TextRect(P.Orientation, W, H, tw, th));
            const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
            if (P.Orientation == eorHorizontal) {
                g.drawText(QRect(x, y, tw, th), flags, text);
            } else {
                // Runs downward with the tops of the characters facing right.
                g.translate(x, y);
                g.rotate(90);
                g.drawText(QRect(0, 0, tw, th), flags, text);
            }
        }
    }
    QPainter(this).drawImage(0, 0, image);
}
