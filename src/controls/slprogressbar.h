#pragma once
// TSlProgressBar: a self-drawn progress bar (solid, blocks, gradient,
// gradient blocks or a repeated picture), horizontal or vertical, with an
// optional centred text.
//
// Everything the bar computes lives in the plain functions of namespace
// SlProgress, which take the bar's settings as a TSlProgressProps; the widget
// only keeps the settings, decides what to repaint and paints the pieces
// those functions return.
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "controls/ctrltypes.h"

enum TExtBevelOuter { ebvNone = 0, ebvLowered = 1, ebvRaised = 2 };
enum TExtPBOrientation { eorVertical = 0, eorHorizontal = 1 };
enum TExtShowTextStyle { estPercent = 0, estPosition = 1 };
enum TExtPBStyle { sSolid = 0, sRectangles = 1, sExSolid = 2, sExRectangles = 3, sPictures = 4 };

// The settings the drawing depends on, with the bar's initial values.
struct TSlProgressProps {
    TExtBevelOuter BevelOuter = ebvLowered;
    TExtBevelOuter BarBevelOuter = ebvNone;
    TExtPBOrientation Orientation = eorHorizontal;
    int Radix = 10;
    std::string PostfixText;
    int Min = 0;
    int Max = 100;
    int Position = 68;
    bool ShowText = true;
    bool HasComma = false;
    TExtShowTextStyle ShowTextStyle = estPercent;
    TColor BeginColor = clBlack;
    TColor EndColor = clBlue;
    TExtPBStyle Style = sExSolid;
    int Step = 10;
    bool TransparentGlyph = true;
};

// One drawing step of the bar: fill a rectangle, draw the bar bevel around
// it, or draw the glyph with its top-left corner at the rectangle's.
struct TBarPiece {
    enum TKind { pkFill, pkBevel, pkGlyph };
    TKind Kind = pkFill;
    TRect Rect;
    TColor Color = clBlack;
    bool operator==(const TBarPiece&) const = default;
};

namespace SlProgress {

// The two one-pixel edge colours; the system's edge drawing has no fixed
// colours here, so these are the classic shadow and highlight.
constexpr TColor EdgeShadow = 0x808080;
constexpr TColor EdgeHighlight = 0xFFFFFF;

// Gradient colour at Pos of Extent, per byte and modulo 256. An Extent of 0 or
// below (a bar too small to have an inside) gives Begin.
TColor GetColor(TColor Begin, TColor End, int Pos, int Extent);

// The edge around r as four one-pixel fills: left, top, then right, bottom,
// so the second pass owns the two corners the passes share. None for ebvNone.
std::vector<TBarPiece> EdgeFills(const TRect& r, TExtBevelOuter kind);

// The number as the bar writes it: "68 %", "1,234,567 B", "- 0x1F B".
std::string BuildText(const TSlProgressProps& p);
// The widest text the bar can show, which bounds the text's repaint area.
std::string BuildWidestText(const TSlProgressProps& p);

// The client rectangle less the outer bevel's 2-pixel inset.
TRect InnerRect(int width, int height, TExtBevelOuter bevelOuter);

// The bar rectangle over the inner rectangle r; false when no bar is drawn.
bool BarRect(const TSlProgressProps& p, const TRect& r, TRect& bar);

// Every piece of the bar in drawing order (without the text).
std::vector<TBarPiece> BarPieces(const TSlProgressProps& p, const TRect& r, int glyphWidth, int glyphHeight);

// The strip to repaint after Position moved from oldPosition, over the client
// rectangle c; empty when there is nothing to repaint.
TRect PositionStrip(const TSlProgressProps& p, const TRect& c, int oldPosition, int glyphWidth, int glyphHeight);

// Where a text of tw by th lands: the rectangle it covers, and the anchor it
// is drawn at (for a vertical bar the anchor of the rotated text).
TRect TextRect(TExtPBOrientation o, int width, int height, int tw, int th);
void TextAnchor(TExtPBOrientation o, int width, int height, int tw, int th, int& x, int& y);

}  // namespace SlProgress

class TSlProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TSlProgressBar(QWidget* parent = nullptr);
    ~TSlProgressBar() override;

    const TSlProgressProps& Props() const { return P; }

    TExtBevelOuter BevelOuter() const { return P.BevelOuter; }
    TExtBevelOuter BarBevelOuter() const { return P.BarBevelOuter; }
    TExtPBOrientation Orientation() const { return P.Orientation; }
    int Radix() const { return P.Radix; }
    const std::string& PostfixText() const { return P.PostfixText; }
    int Min() const { return P.Min; }
    int Max() const { return P.Max; }
    int Position() const { return P.Position; }
    bool ShowText() const { return P.ShowText; }
    bool HasComma() const { return P.HasComma; }
    TExtShowTextStyle ShowTextStyle() const { return P.ShowTextStyle; }
    TColor BeginColor() const { return P.BeginColor; }
    TColor EndColor() const { return P.EndColor; }
    TExtPBStyle Style() const { return P.Style; }
    int Step() const { return P.Step; }
    bool TransparentGlyph() const { return P.TransparentGlyph; }
    const QImage& Glyph() const { return FGlyph; }
    // The text colour (the font's colour in the forms).
    TColor FontColor() const { return FFontColor; }

    void SetBevelOuter(TExtBevelOuter v);
    void SetBarBevelOuter(TExtBevelOuter v);
    void SetOrientation(TExtPBOrientation v);
    void SetRadix(int v);
    void SetPostfixText(const std::string& v);
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetShowText(bool v);
    void SetHasComma(bool v);
    void SetShowTextStyle(TExtShowTextStyle v);
    void SetBeginColor(TColor v);
    void SetEndColor(TColor v);
    void SetStyle(TExtPBStyle v);
    void SetStep(int v);
    void SetTransparentGlyph(bool v);
    void SetGlyph(const QImage& v);
    void SetFontColor(TColor v);

    void StepBy(int Delta);
    void StepIt();
    // The owner calls this once its settings are in place.
    void Loaded();

protected:
    // Every repaint the bar asks for goes through here: a null area means the
    // whole control; now means painted before returning.
    virtual void requestRepaint(const QRect& area, bool now);

    void paintEvent(QPaintEvent* event) override;

    void InvalidatePosition(int Old);
    void InvalidateText();
    void PaintBarBevelOuter(QPainter& canvas, TRect r) const;

private:
    void Repaint() { requestRepaint(QRect(), false); }

    TSlProgressProps P;
    QImage FGlyph;
    TColor FFontColor = 0x0080FF;
    // Where the text was last placed: a shorter text must clear all of it.
    QRect FTextArea;
};
