#include "controls/userdrawpanel.h"

#include <QPainter>

namespace UserDrawPanel {

std::vector<TLine> BevelLines(int width, int height, int bevelWidth) {
    if (bevelWidth == 0 || width <= 0 || height <= 0)
        return {};
    const int r = width - 1, b = height - 1;
    // Drawn as one pen path (0,b) -> (0,0) -> (r,0) in white, then on to
    // (r,b) -> (0,b) in grey, each segment without its end point: so (0,b) is
    // white, (r,0) and (r,b) grey.
    return {
        {{0, 1, 1, b + 1}, clWhite},      // (0,b) up to (0,1)
        {{0, 0, r, 1}, clWhite},          // (0,0) on to (r-1,0)
        {{r, 0, r + 1, b}, clGray},       // (r,0) down to (r,b-1)
        {{1, b, r + 1, b + 1}, clGray},   // (r,b) back to (1,b)
    };
}

std::vector<TLine> PanelBevelLines(int width, int height, TPanelBevel outer, TPanelBevel inner, int bevelWidth) {
    std::vector<TLine> out;
    TRect rc{0, 0, width, height};
    auto ring = [&](TPanelBevel kind) {
        if (kind == bvNone)
            return;
        for (int i = 0; i < bevelWidth; ++i) {
            if (kind != bvSpace && !rc.IsEmpty()) {
                const TColor tl = kind == bvLowered ? clGray : clWhite;
                const TColor br = kind == bvLowered ? clWhite : clGray;
                const int l = rc.Left, t = rc.Top, r = rc.Right - 1, b = rc.Bottom - 1;
                // The ordinary panel's frame: its dark pass runs on to the
                // bottom-left pixel itself.
                out.push_back({{l, t + 1, l + 1, b + 1}, tl});
                out.push_back({{l, t, r, t + 1}, tl});
                out.push_back({{r, t, r + 1, b}, br});
                out.push_back({{l, b, r + 1, b + 1}, br});
            }
            rc = {rc.Left + 1, rc.Top + 1, rc.Right - 1, rc.Bottom - 1};
        }
    };
    ring(outer);
    ring(inner);
    return out;
}

}  // namespace UserDrawPanel

using namespace UserDrawPanel;

TUserDrawPanel::TUserDrawPanel(QWidget* parent) : QWidget(parent) {
    // The system never erases the panel: the owner's paint and the frame are
    // all that is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

TUserDrawPanel::~TUserDrawPanel() = default;

void TUserDrawPanel::requestRepaint(const QRect& area, bool now) {
    if (area.isNull())
        now ? repaint() : update();
    else
        now ? repaint(area) : update(area);
}

void TUserDrawPanel::SetCustomerDraw(bool v) {
    if (v == FCustomerDraw)
        return;
    FCustomerDraw = v;
    requestRepaint(QRect(), false);
}

void TUserDrawPanel::SetBevelWidth(int v) {
    if (v == FBevelWidth)
        return;
    FBevelWidth = v;
    requestRepaint(QRect(), false);
}

void TUserDrawPanel::SetBevelOuter(TPanelBevel v) {
    if (v == FBevelOuter)
        return;
    FBevelOuter = v;
    requestRepaint(QRect(), false);
}

void TUserDrawPanel::SetBevelInner(TPanelBevel v) {
    if (v == FBevelInner)
        return;
    FBevelInner = v;
    requestRepaint(QRect(), false);
}

void TUserDrawPanel::SetCaption(const std::string& v) {
    if (v == FCaption)
        return;
    FCaption = v;
    requestRepaint(QRect(), false);
}

// Qt paints only inside a paint event, so the frame is drawn on the canvas of
// the paint in progress; outside one there is nothing to draw on.
void TUserDrawPanel::DrawBevel() {
    if (!FCanvas)
        return;
    for (const TLine& line : BevelLines(width(), height(), FBevelWidth))
        FCanvas->fillRect(ToQRect(line.Rect), ToQColor(line.Color));
}

void TUserDrawPanel::PaintOrdinaryPanel(QPainter& canvas) {
    canvas.fillRect(rect(), palette().color(backgroundRole()));
    for (const TLine& line : PanelBevelLines(width(), height(), FBevelOuter, FBevelInner, FBevelWidth))
        canvas.fillRect(ToQRect(line.Rect), ToQColor(line.Color));
    if (!FCaption.empty()) {
        canvas.setFont(font());
        canvas.setPen(palette().color(foregroundRole()));
        canvas.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(FCaption));
    }
}

void TUserDrawPanel::paintEvent(QPaintEvent*) {
    QPainter g(this);
    struct Guard {
        QPainter*& canvas;
        ~Guard() { canvas = nullptr; }
    } guard{FCanvas};
    FCanvas = &g;
    if (FCustomerDraw) {
        if (OnUserPaint)
            OnUserPaint(this, g);
        // The painter's state is the owner's business; the frame is drawn
        // with a fresh one on top of whatever the owner left.
        g.save();
        g.resetTransform();
        g.setClipping(false);
        g.setOpacity(1.0);
        g.setCompositionMode(QPainter::CompositionMode_SourceOver);
        DrawBevel();
        g.restore();
    } else {
        PaintOrdinaryPanel(g);
    }
}
