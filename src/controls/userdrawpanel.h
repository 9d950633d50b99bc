#pragma once
// TUserDrawPanel: a panel whose face its owner paints. With CustomerDraw set,
// each paint calls OnUserPaint with a painter on the panel and then draws a
// one-pixel raised frame on top; the panel itself draws no background, so
// what the owner does not paint keeps its old pixels.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "controls/ctrltypes.h"

class QPainter;

enum TPanelBevel { bvNone = 0, bvLowered = 1, bvRaised = 2, bvSpace = 3 };

namespace UserDrawPanel {

// The frame as lines of one pixel, in drawing order, each a right- and
// bottom-exclusive rectangle with its colour: white left and top, grey right
// and bottom. Empty when bevelWidth is 0; always one pixel wide otherwise.
struct TLine {
    TRect Rect;
    TColor Color;
    bool operator==(const TLine&) const = default;
};
std::vector<TLine> BevelLines(int width, int height, int bevelWidth);

// The ordinary panel's frame: outer then inner bevel, each bevelWidth
// pixels, as one-pixel lines in drawing order.
std::vector<TLine> PanelBevelLines(int width, int height, TPanelBevel outer, TPanelBevel inner, int bevelWidth);

}  // namespace UserDrawPanel

class TUserDrawPanel : public QWidget {
    Q_OBJECT
public:
    using TUserPaintEvent = std::function<void(TUserDrawPanel* Sender, QPainter& Canvas)>;

    explicit TUserDrawPanel(QWidget* parent = nullptr);
    ~TUserDrawPanel() override;

    bool CustomerDraw() const { return FCustomerDraw; }
    void SetCustomerDraw(bool v);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v);
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel v);
    TPanelBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TPanelBevel v);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& v);

    // The painter on the panel while a paint runs, else null. OnUserPaint gets
    // the same painter as its argument.
    QPainter* Canvas() const { return FCanvas; }

    TUserPaintEvent OnUserPaint;

    void DrawBevel();

protected:
    // Every repaint the panel asks for goes through here (null area: all).
    virtual void requestRepaint(const QRect& area, bool now);
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintOrdinaryPanel(QPainter& canvas);

    bool FCustomerDraw = true;
    int FBevelWidth = 1;
    TPanelBevel FBevelOuter = bvRaised;
    TPanelBevel FBevelInner = bvNone;
    std::string FCaption;
    QPainter* FCanvas = nullptr;
};
