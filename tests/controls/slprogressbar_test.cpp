#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include <QFontMetrics>
#include <QPalette>
#include <QRegion>

#include "controls/qtapp.h"
#include "controls/slprogressbar.h"

using namespace SlProgress;

namespace {

TSlProgressProps Props(int min, int max, int pos) {
    TSlProgressProps p;
    p.Min = min;
    p.Max = max;
    p.Position = pos;
    return p;
}

// ---- text ----------------------------------------------------------------

TEST(SlProgressText, PercentAndPositionTexts) {
    struct Case {
        const char* name;
        int min, max, pos;
        TExtShowTextStyle style;
        int radix;
        bool comma;
        const char* postfix;
        const char* want;
    } cases[] = {
        {"percent", 0, 100, 68, estPercent, 10, false, " ignored", "68 %"},
        {"percent over an offset range", 50, 150, 100, estPercent, 10, false, "", "50 %"},
        {"percent at Min", 0, 100, 0, estPercent, 10, false, "", "0 %"},
        {"percent beyond Max", 0, 100, 150, estPercent, 10, false, "", "150 %"},
        {"percent below Min", 10, 20, 5, estPercent, 10, false, "", "-50 %"},
        {"percent of a range that overflows 32 bits", 0, 2000000000, 1000000000, estPercent, 10, false, "", "50 %"},
        {"percent of the full int range", INT_MIN, INT_MAX, INT_MAX, estPercent, 10, false, "", "100 %"},
        // A zero range counts as one: one step above Min is a full bar.
        {"percent with Max == Min at Min", 5, 5, 5, estPercent, 10, false, "", "0 %"},
        {"percent with Max == Min above Min", 5, 5, 6, estPercent, 10, false, "", "100 %"},
        {"plain position", 0, 8388608, 1234567, estPosition, 10, false, " / 8,388,608", "1234567 / 8,388,608"},
        {"commas", 0, 100, 1234567, estPosition, 10, true, "", "1,234,567"},
        {"commas, three digits", 0, 100, 999, estPosition, 10, true, "", "999"},
        {"commas, four digits", 0, 100, 1000, estPosition, 10, true, "", "1,000"},
        {"commas, negative", -200000, 100, -123456, estPosition, 10, true, "", "-123,456"},
        {"commas, minus is not a digit", -200, 100, -123, estPosition, 10, true, "", "-123"},
        {"commas, zero", 0, 100, 0, estPosition, 10, true, " B", "0 B"},
        {"commas, most negative", INT_MIN, 100, INT_MIN, estPosition, 10, true, "", "-2,147,483,648"},
        {"hex", 0, 1000, 255, estPosition, 16, false, " B", "0xFF B"},
        {"hex negative", -100, 1000, -31, estPosition, 16, false, " B", "- 0x1F B"},
        {"hex zero", 0, 1000, 0, estPosition, 16, false, "", "0x0"},
        {"hex ignores commas", 0, 100000, 65536, estPosition, 16, true, "", "0x10000"},
        {"any radix but 10 is hex", 0, 1000, 171, estPosition, 11, false, "", "0xAB"},
        {"hex most negative", INT_MIN, 1000, INT_MIN, estPosition, 16, false, "", "- 0x80000000"},
    };
    for (const Case& c : cases) {
        TSlProgressProps p = Props(c.min, c.max, c.pos);
        p.ShowTextStyle = c.style;
        p.Radix = c.radix;
        p.HasComma = c.comma;
        p.PostfixText = c.postfix;
        EXPECT_EQ(BuildText(p), c.want) << c.name;
    }
}

TEST(SlProgressText, WidestTextFollowsMaxWithTheSignOfPosition) {
    struct Case {
        const char* name;
        int max, pos;
        TExtShowTextStyle style;
        int radix;
        bool comma;
        const char* want;
    } cases[] = {
        {"percent", 1000, 5, estPercent, 10, false, "100 %"},
        {"decimal", 123456, 5, estPosition, 10, false, "123456 B"},
        {"commas", 123456, 5, estPosition, 10, true, "123,456 B"},
        {"hex", 255, 5, estPosition, 16, false, "0xFF B"},
        {"hex, negative position", 255, -1, estPosition, 16, false, "- 0xFF B"},
    };
    for (const Case& c : cases) {
        TSlProgressProps p = Props(-10, c.max, c.pos);
        p.ShowTextStyle = c.style;
        p.Radix = c.radix;
        p.HasComma = c.comma;
        p.PostfixText = " B";
        EXPECT_EQ(BuildWidestText(p), c.want) << c.name;
    }
}

// ---- colours -------------------------------------------------------------

TEST(SlProgressColor, GetColorPerByteModulo256) {
    struct Case {
        TColor begin, end;
        int pos, extent;
        TColor want;
    } cases[] = {
        {0x000000, 0xFF0000, 128, 256, 0x7F0000},  // blue halfway
        {0x0000FF, 0x000000, 64, 256, 0x0000C0},   // falling red: 255 - 63
        {0x102030, 0x302010, 1, 2, 0x202020},      // each byte on its own
        {0x112233, 0x445566, 0, 100, 0x112233},
        {0x112233, 0x445566, 100, 100, 0x445566},
        {0x000000, 0x0000FF, 2, 1, 0x0000FE},      // beyond the extent: 510 mod 256
        {0xFF0000FF, 0x00000000, 0, 10, 0x0000FF}, // top byte dropped, not resolved
        {0x123456, 0xFFFFFF, 5, 0, 0x123456},      // no extent: the begin colour
        {0x123456, 0xFFFFFF, 5, -3, 0x123456},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetColor(c.begin, c.end, c.pos, c.extent), c.want)
            << std::hex << c.begin << " " << c.end << " " << std::dec << c.pos << "/" << c.extent;
}

TEST(SlProgressColor, EdgesOwnTheirCornersInTheSecondPass) {
    const std::vector<TBarPiece> lowered = EdgeFills({0, 0, 10, 5}, ebvLowered);
    ASSERT_EQ(lowered.size(), 4u);
    EXPECT_EQ(lowered[0], (TBarPiece{TBarPiece::pkFill, {0, 0, 1, 5}, 0x808080}));
    EXPECT_EQ(lowered[1], (TBarPiece{TBarPiece::pkFill, {0, 0, 10, 1}, 0x808080}));
    EXPECT_EQ(lowered[2], (TBarPiece{TBarPiece::pkFill, {9, 0, 10, 5}, 0xFFFFFF}));
    EXPECT_EQ(lowered[3], (TBarPiece{TBarPiece::pkFill, {0, 4, 10, 5}, 0xFFFFFF}));
    const std::vector<TBarPiece> raised = EdgeFills({0, 0, 10, 5}, ebvRaised);
    ASSERT_EQ(raised.size(), 4u);
    EXPECT_EQ(raised[0].Color, 0xFFFFFFu);
    EXPECT_EQ(raised[3].Color, 0x808080u);
    EXPECT_TRUE(EdgeFills({0, 0, 10, 5}, ebvNone).empty());
}

// ---- geometry ------------------------------------------------------------

TEST(SlProgressGeometry, InnerAndBarRectangles) {
    EXPECT_EQ(InnerRect(150, 16, ebvLowered), (TRect{2, 2, 148, 14}));
    EXPECT_EQ(InnerRect(150, 16, ebvRaised), (TRect{2, 2, 148, 14}));
    EXPECT_EQ(InnerRect(150, 16, ebvNone), (TRect{0, 0, 150, 16}));

    const TRect h{2, 2, 148, 14}, v{2, 2, 14, 148};
    struct Case {
        const char* name;
        TExtPBOrientation o;
        int min, max, pos;
        bool drawn;
        TRect want;
    } cases[] = {
        {"at Min: no bar", eorHorizontal, 0, 100, 0, false, h},
        {"half", eorHorizontal, 0, 100, 50, true, {2, 2, 75, 14}},
        {"offset range", eorHorizontal, 50, 150, 100, true, {2, 2, 75, 14}},
        {"beyond Max is cut", eorHorizontal, 0, 100, 150, true, h},
        {"below Min is empty", eorHorizontal, 0, 100, -10, true, {2, 2, 2, 14}},
        {"64-bit product", eorHorizontal, 0, 100000000, 50000000, true, {2, 2, 75, 14}},
        {"zero range above Min", eorHorizontal, 7, 7, 8, true, h},
        {"vertical half", eorVertical, 0, 100, 50, true, {2, 75, 14, 148}},
        {"vertical beyond Max", eorVertical, 0, 100, 1000, true, v},
        {"vertical below Min", eorVertical, 0, 100, -1000, true, {2, 148, 14, 148}},
    };
    for (const Case& c : cases) {
        TSlProgressProps p = Props(c.min, c.max, c.pos);
        p.Orientation = c.o;
        TRect b;
        EXPECT_EQ(BarRect(p, c.o == eorHorizontal ? h : v, b), c.drawn) << c.name;
        if (c.drawn) {
            EXPECT_EQ(b, c.want) << c.name;
        }
    }
}

std::vector<TRect> RectsOf(const std::vector<TBarPiece>& pieces, TBarPiece::TKind kind) {
    std::vector<TRect> out;
    for (const TBarPiece& p : pieces)
        if (p.Kind == kind)
            out.push_back(p.Rect);
    return out;
}

TEST(SlProgressGeometry, BlocksAreCompleteAndTheRemainderComesOnlyAtMax) {
    // Inner rectangle 146 x 12: thickness 12, so blocks of K = 10 with 2-pixel gaps.
    const TRect h{2, 2, 148, 14};
    TSlProgressProps p = Props(0, 100, 50);
    p.Style = sRectangles;
    p.BeginColor = 0x00AA00;
    std::vector<TBarPiece> pieces = BarPieces(p, h, 0, 0);
    std::vector<TRect> fills = RectsOf(pieces, TBarPiece::pkFill);
    ASSERT_EQ(fills.size(), 7u);  // bar ends at 75: boundaries 12 .. 72
    EXPECT_EQ(fills.front(), (TRect{2, 2, 10, 14}));
    EXPECT_EQ(fills[1], (TRect{12, 2, 20, 14}));
    EXPECT_EQ(fills.back(), (TRect{62, 2, 70, 14}));
    EXPECT_EQ(RectsOf(pieces, TBarPiece::pkBevel), fills);  // a bevel after each block
    for (const TBarPiece& piece : pieces)
        EXPECT_EQ(piece.Kind == TBarPiece::pkFill ? piece.Color : 0x00AA00u, 0x00AA00u);

    for (int pos : {100, 130}) {
        p.Position = pos;
        fills = RectsOf(BarPieces(p, h, 0, 0), TBarPiece::pkFill);
        ASSERT_EQ(fills.size(), 15u) << pos;
        EXPECT_EQ(fills[13], (TRect{132, 2, 140, 14})) << pos;
        EXPECT_EQ(fills[14], (TRect{142, 2, 148, 14})) << pos;  // remainder from the last boundary
    }

    // Vertical: the row just above the bottom stays empty, blocks go upward.
    const TRect v{2, 2, 14, 148};
    p.Orientation = eorVertical;
    p.Position = 100;
    fills = RectsOf(BarPieces(p, v, 0, 0), TBarPiece::pkFill);
    ASSERT_EQ(fills.size(), 15u);
    EXPECT_EQ(fills.front(), (TRect{2, 139, 14, 147}));
    EXPECT_EQ(fills[13], (TRect{2, 9, 14, 17}));
    EXPECT_EQ(fills[14], (TRect{2, 2, 14, 7}));

    // Graded blocks take the colour at the boundary that completes them; the
    // remainder that of the last boundary.
    p.Style = sExRectangles;
    p.Orientation = eorHorizontal;
    p.BeginColor = 0x000000;
    p.EndColor = 0xFF0000;
    pieces = BarPieces(p, h, 0, 0);
    std::vector<TColor> colors;
    for (const TBarPiece& piece : pieces)
        if (piece.Kind == TBarPiece::pkFill)
            colors.push_back(piece.Color);
    ASSERT_EQ(colors.size(), 15u);
    EXPECT_EQ(colors[0], GetColor(0, 0xFF0000, 10, 146));
    EXPECT_EQ(colors[13], GetColor(0, 0xFF0000, 140, 146));
    EXPECT_EQ(colors[14], GetColor(0, 0xFF0000, 140, 146));
}

TEST(SlProgressGeometry, AFullBarTooShortForOneBlockIsFilledFromItsOwnStart) {
    TSlProgressProps p = Props(0, 100, 100);
    p.Style = sRectangles;
    EXPECT_EQ(RectsOf(BarPieces(p, {2, 2, 10, 14}, 0, 0), TBarPiece::pkFill),
              (std::vector<TRect>{{2, 2, 10, 14}}));
    p.Orientation = eorVertical;
    EXPECT_EQ(RectsOf(BarPieces(p, {2, 2, 14, 10}, 0, 0), TBarPiece::pkFill),
              (std::vector<TRect>{{2, 2, 14, 9}}));
}

TEST(SlProgressGeometry, GlyphTilesAndTheLastGlyphOnlyAtMaxExactly) {
    const TRect h{2, 2, 148, 14};
    TSlProgressProps p = Props(0, 100, 100);
    p.Style = sPictures;
    struct Case {
        int pos;
        size_t count;
        TRect last;
    } cases[] = {
        {100, 15, {142, 2, 152, 14}},  // 14 complete tiles and the extra one at Max
        {101, 14, {132, 2, 142, 14}},  // beyond Max: complete tiles only
        {50, 7, {62, 2, 72, 14}},      // bar ends at 75, loop stops at 73
    };
    for (const Case& c : cases) {
        p.Position = c.pos;
        const std::vector<TRect> tiles = RectsOf(BarPieces(p, h, 10, 12), TBarPiece::pkGlyph);
        ASSERT_EQ(tiles.size(), c.count) << c.pos;
        EXPECT_EQ(tiles.front(), (TRect{2, 2, 12, 14})) << c.pos;
        EXPECT_EQ(tiles.back(), c.last) << c.pos;
    }
    p.Position = 100;
    EXPECT_TRUE(BarPieces(p, h, 0, 12).empty());  // no glyph, nothing drawn

    p.Orientation = eorVertical;
    const std::vector<TRect> tiles = RectsOf(BarPieces(p, {2, 2, 14, 148}, 12, 10), TBarPiece::pkGlyph);
    ASSERT_EQ(tiles.size(), 15u);
    EXPECT_EQ(tiles.front(), (TRect{2, 137, 14, 147}));
    EXPECT_EQ(tiles[13], (TRect{2, 7, 14, 17}));
    EXPECT_EQ(tiles[14], (TRect{2, -3, 14, 7}));  // the extra one, at last boundary - h
}

TEST(SlProgressGeometry, GradientSpansTheWholeInnerExtent) {
    TSlProgressProps p = Props(0, 100, 50);
    p.BeginColor = 0x000000;
    p.EndColor = 0x0000FF;
    std::vector<TBarPiece> pieces = BarPieces(p, {2, 2, 148, 14}, 0, 0);
    ASSERT_EQ(pieces.size(), 74u);  // 73 columns and the bevel
    EXPECT_EQ(pieces[0], (TBarPiece{TBarPiece::pkFill, {2, 2, 3, 14}, 0x000000}));
    EXPECT_EQ(pieces[72], (TBarPiece{TBarPiece::pkFill, {74, 2, 75, 14}, GetColor(0, 0xFF, 72, 146)}));
    EXPECT_EQ(pieces[73].Kind, TBarPiece::pkBevel);
    EXPECT_EQ(pieces[73].Rect, (TRect{2, 2, 75, 14}));

    p.Orientation = eorVertical;
    pieces = BarPieces(p, {2, 2, 14, 148}, 0, 0);
    ASSERT_EQ(pieces.size(), 74u);
    // Rows count from 1 at the bottom.
    EXPECT_EQ(pieces[0], (TBarPiece{TBarPiece::pkFill, {2, 147, 14, 148}, GetColor(0, 0xFF, 1, 146)}));
    EXPECT_EQ(pieces[72].Rect, (TRect{2, 75, 14, 76}));

    p.Style = sSolid;
    p.Orientation = eorHorizontal;
    pieces = BarPieces(p, {2, 2, 148, 14}, 0, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (TBarPiece{TBarPiece::pkFill, {2, 2, 75, 14}, 0x000000}));
    EXPECT_EQ(pieces[1].Kind, TBarPiece::pkBevel);
}

TEST(SlProgressGeometry, DegenerateSizesAndRangesDrawWithoutFailing) {
    for (int style = sSolid; style <= sPictures; ++style)
        for (TExtPBOrientation o : {eorHorizontal, eorVertical})
            for (int w = 0; w <= 6; ++w)
                for (int h = 0; h <= 6; ++h)
                    for (int pos : {INT_MIN, -1, 0, 1, 100, INT_MAX})
                        for (int max : {0, 100, INT_MAX}) {
                            TSlProgressProps p = Props(0, max, pos);
                            p.Style = TExtPBStyle(style);
                            p.Orientation = o;
                            const TRect r = InnerRect(w, h, ebvLowered);
                            for (const TBarPiece& piece : BarPieces(p, r, 1, 1)) {
                                if (piece.Kind != TBarPiece::pkGlyph) {
                                    EXPECT_FALSE(piece.Rect.IsEmpty());
                                }
                            }
                            PositionStrip(p, {0, 0, w, h}, pos / 2, 1, 1);
                        }
}

TEST(SlProgressGeometry, PositionStripsOverTheClientRectangle) {
    const TRect h{0, 0, 150, 16}, v{0, 0, 16, 150};
    struct Case {
        const char* name;
        TExtPBOrientation o;
        TExtPBStyle style;
        int min, max, from, to;
        TRect want;
    } cases[] = {
        {"growing", eorHorizontal, sExSolid, 0, 100, 0, 50, {-2, 0, 77, 16}},
        {"shrinking", eorHorizontal, sExSolid, 0, 100, 50, 0, {-2, 0, 77, 16}},
        {"offset range", eorHorizontal, sSolid, 50, 150, 100, 150, {73, 0, 152, 16}},
        {"blocks widen by one block", eorHorizontal, sRectangles, 0, 100, 0, 50, {-14, 0, 89, 16}},
        {"graded blocks too", eorHorizontal, sExRectangles, 0, 100, 0, 50, {-14, 0, 89, 16}},
        {"pictures widen by the glyph width", eorHorizontal, sPictures, 0, 100, 0, 50, {-12, 0, 87, 16}},
        {"vertical", eorVertical, sExSolid, 0, 100, 0, 50, {0, 73, 16, 152}},
        {"vertical pictures use the glyph height", eorVertical, sPictures, 0, 100, 0, 50, {0, 66, 16, 159}},
        {"ends far outside are cut", eorHorizontal, sSolid, 0, 10, INT_MIN, INT_MAX, {-3, 0, 153, 16}},
    };
    for (const Case& c : cases) {
        TSlProgressProps p = Props(c.min, c.max, c.to);
        p.Orientation = c.o;
        p.Style = c.style;
        EXPECT_EQ(PositionStrip(p, c.o == eorHorizontal ? h : v, c.from, 10, 7), c.want) << c.name;
    }
    TSlProgressProps p = Props(0, 100, 50);
    EXPECT_TRUE(PositionStrip(p, {0, 0, 150, 0}, 0, 0, 0).IsEmpty());
}

TEST(SlProgressGeometry, TextPlacement) {
    EXPECT_EQ(TextRect(eorHorizontal, 150, 16, 30, 12), (TRect{60, 2, 90, 14}));
    EXPECT_EQ(TextRect(eorVertical, 16, 150, 30, 12), (TRect{2, 60, 14, 90}));
    int x = 0, y = 0;
    TextAnchor(eorHorizontal, 150, 16, 30, 12, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(60, 2));
    // The rotated text hangs to the left of its anchor.
    TextAnchor(eorVertical, 16, 150, 30, 12, x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(14, 60));
}

// ---- the widget: repaint rules -------------------------------------------

class CountingBar : public TSlProgressBar {
public:
    struct Request {
        QRect area;
        bool now;
    };
    std::vector<Request> requests;
    int Full() const {
        int n = 0;
        for (const Request& r : requests)
            n += r.area.isNull();
        return n;
    }
    using TSlProgressBar::InvalidateText;

protected:
    void requestRepaint(const QRect& area, bool now) override {
        requests.push_back({area, now});
        TSlProgressBar::requestRepaint(area, now);
    }
};

class SlProgressWidget : public ::testing::Test {
protected:
    void SetUp() override { testctl::App(); }
};

TEST_F(SlProgressWidget, InitialValues) {
    TSlProgressBar bar;
    const TSlProgressProps& p = bar.Props();
    EXPECT_EQ(bar.width(), 150);
    EXPECT_EQ(bar.height(), 16);
    EXPECT_EQ(bar.FontColor(), 0x0080FFu);
    EXPECT_EQ(p.BevelOuter, ebvLowered);
    EXPECT_EQ(p.BarBevelOuter, ebvNone);
    EXPECT_EQ(p.Orientation, eorHorizontal);
    EXPECT_EQ(p.Radix, 10);
    EXPECT_EQ(p.PostfixText, "");
    EXPECT_EQ(std::make_tuple(p.Min, p.Max, p.Position, p.Step), std::make_tuple(0, 100, 68, 10));
    EXPECT_TRUE(p.ShowText);
    EXPECT_FALSE(p.HasComma);
    EXPECT_EQ(p.ShowTextStyle, estPercent);
    EXPECT_EQ(p.BeginColor, clBlack);
    EXPECT_EQ(p.EndColor, clBlue);
    EXPECT_EQ(p.Style, sExSolid);
    EXPECT_TRUE(p.TransparentGlyph);
    EXPECT_TRUE(bar.Glyph().isNull());
}

TEST_F(SlProgressWidget, WhichSettersRepaint) {
    QImage glyph(8, 8, QImage::Format_RGB32);
    glyph.fill(Qt::red);
    struct Case {
        const char* name;
        std::function<void(CountingBar&)> prepare;
        std::function<void(CountingBar&)> change;
        int repaints;
    } cases[] = {
        {"BevelOuter", nullptr, [](CountingBar& b) { b.SetBevelOuter(ebvRaised); }, 1},
        {"BarBevelOuter", nullptr, [](CountingBar& b) { b.SetBarBevelOuter(ebvLowered); }, 1},
        {"Orientation", nullptr, [](CountingBar& b) { b.SetOrientation(eorVertical); }, 1},
        {"Radix", nullptr, [](CountingBar& b) { b.SetRadix(16); }, 1},
        {"Radix unchanged", nullptr, [](CountingBar& b) { b.SetRadix(10); }, 0},
        {"PostfixText", nullptr, [](CountingBar& b) { b.SetPostfixText(" B"); }, 1},
        {"PostfixText unchanged", nullptr, [](CountingBar& b) { b.SetPostfixText(""); }, 0},
        {"ShowText", nullptr, [](CountingBar& b) { b.SetShowText(false); }, 1},
        {"HasComma", nullptr, [](CountingBar& b) { b.SetHasComma(true); }, 1},
        {"Style", nullptr, [](CountingBar& b) { b.SetStyle(sSolid); }, 1},
        {"TransparentGlyph", nullptr, [](CountingBar& b) { b.SetTransparentGlyph(false); }, 1},
        {"Max", nullptr, [](CountingBar& b) { b.SetMax(200); }, 1},
        {"Max equal to Min is taken", [](CountingBar& b) { b.SetMin(60); }, [](CountingBar& b) { b.SetMax(60); }, 1},
        {"Max below Min is ignored", [](CountingBar& b) { b.SetMin(60); }, [](CountingBar& b) { b.SetMax(50); }, 0},
        {"Min", nullptr, [](CountingBar& b) { b.SetMin(-5); }, 1},
        {"Min above Max is ignored", nullptr, [](CountingBar& b) { b.SetMin(101); }, 0},
        {"ShowTextStyle with text", nullptr, [](CountingBar& b) { b.SetShowTextStyle(estPosition); }, 1},
        {"ShowTextStyle without text", [](CountingBar& b) { b.SetShowText(false); },
         [](CountingBar& b) { b.SetShowTextStyle(estPosition); }, 0},
        {"BeginColor", nullptr, [](CountingBar& b) { b.SetBeginColor(0x123456); }, 1},
        {"BeginColor of pictures", [](CountingBar& b) { b.SetStyle(sPictures); },
         [](CountingBar& b) { b.SetBeginColor(0x123456); }, 0},
        {"EndColor of a gradient", nullptr, [](CountingBar& b) { b.SetEndColor(0x123456); }, 1},
        {"EndColor of graded blocks", [](CountingBar& b) { b.SetStyle(sExRectangles); },
         [](CountingBar& b) { b.SetEndColor(0x123456); }, 1},
        {"EndColor of a solid bar", [](CountingBar& b) { b.SetStyle(sSolid); },
         [](CountingBar& b) { b.SetEndColor(0x123456); }, 0},
        {"EndColor of blocks", [](CountingBar& b) { b.SetStyle(sRectangles); },
         [](CountingBar& b) { b.SetEndColor(0x123456); }, 0},
        {"Step", nullptr, [](CountingBar& b) { b.SetStep(3); }, 0},
        {"Glyph of a gradient bar", nullptr, [glyph](CountingBar& b) { b.SetGlyph(glyph); }, 0},
        {"Glyph of pictures", [](CountingBar& b) { b.SetStyle(sPictures); },
         [glyph](CountingBar& b) { b.SetGlyph(glyph); }, 1},
        {"Loaded", nullptr, [](CountingBar& b) { b.Loaded(); }, 1},
    };
    for (const Case& c : cases) {
        CountingBar bar;
        if (c.prepare)
            c.prepare(bar);
        const TSlProgressProps before = bar.Props();
        bar.requests.clear();
        c.change(bar);
        EXPECT_EQ(bar.Full(), c.repaints) << c.name;
        EXPECT_EQ(bar.requests.size(), size_t(c.repaints)) << c.name;
        EXPECT_EQ(bar.Position(), before.Position) << c.name;
    }
}

TEST_F(SlProgressWidget, IgnoredRangeSettersKeepTheirValues) {
    TSlProgressBar bar;
    bar.SetMin(60);
    bar.SetMax(50);
    EXPECT_EQ(bar.Max(), 100);
    bar.SetMax(60);
    EXPECT_EQ(bar.Max(), 60);
    bar.SetMin(61);
    EXPECT_EQ(bar.Min(), 60);
    bar.SetStep(3);
    bar.StepIt();
    EXPECT_EQ(bar.Position(), 71);
    bar.StepBy(-80);
    EXPECT_EQ(bar.Position(), -9);
    bar.SetPosition(INT_MAX - 1);
    bar.StepBy(5);
    EXPECT_EQ(bar.Position(), INT_MAX);  // saturates instead of wrapping
}

TEST_F(SlProgressWidget, APositionChangeRepaintsItsStripAtOnceAndMarksTheText) {
    CountingBar bar;
    bar.SetPosition(50);
    ASSERT_EQ(bar.requests.size(), 2u);
    TSlProgressProps p = bar.Props();
    EXPECT_EQ(bar.requests[0].area, ToQRect(PositionStrip(p, {0, 0, 150, 16}, 68, 0, 0)));
    EXPECT_TRUE(bar.requests[0].now);
    const QFontMetrics fm(bar.font());
    EXPECT_EQ(bar.requests[1].area,
              ToQRect(TextRect(eorHorizontal, 150, 16, fm.horizontalAdvance("100 %"), fm.height())));
    EXPECT_FALSE(bar.requests[1].now);

    bar.requests.clear();
    bar.SetShowText(false);
    bar.SetPosition(20);
    ASSERT_EQ(bar.requests.size(), 2u);  // the ShowText repaint and the strip
    EXPECT_TRUE(bar.requests[1].now);

    bar.requests.clear();
    bar.SetPosition(20);
    EXPECT_TRUE(bar.requests.empty());
}

TEST_F(SlProgressWidget, APositionChangeRepaintsTheWholeOfTheOldAndTheNewText) {
    // A ROM filled far past its size reads more than "100 %"; going there and
    // back, the repaint must cover every pixel of either text, or a piece of
    // the new one is missing and a piece of the old one stays.
    const int from[] = {50, 3477, 3477, 100};
    const int to[] = {3477, 5, 12345, 3477};
    for (size_t i = 0; i < std::size(from); ++i) {
        SCOPED_TRACE(std::to_string(from[i]) + " to " + std::to_string(to[i]));
        CountingBar bar;
        bar.resize(300, 16);
        bar.SetPosition(from[i]);
        bar.requests.clear();
        bar.SetPosition(to[i]);
        QRegion covered;
        for (const auto& r : bar.requests)
            covered += r.area.isNull() ? bar.rect() : r.area;
        const QFontMetrics fm(bar.font());
        for (int value : {from[i], to[i]}) {
            const QString text = QString::number(value) + " %";
            const int tw = fm.horizontalAdvance(text), th = fm.height();
            const QRect want = QRect((300 - tw) / 2, (16 - th) / 2, tw, th) & bar.rect();
            EXPECT_EQ(covered.intersected(want), QRegion(want)) << text.toStdString();
        }
    }
}

TEST_F(SlProgressWidget, AGlyphSetsTheBarThickness) {
    QImage tall(10, 20, QImage::Format_RGB32);
    tall.fill(Qt::green);
    TSlProgressBar bar;
    bar.SetGlyph(QImage());
    EXPECT_EQ(bar.size(), QSize(150, 16));  // an empty glyph leaves the size alone
    bar.SetGlyph(tall);
    EXPECT_EQ(bar.size(), QSize(150, 24));
    EXPECT_EQ(bar.Glyph().size(), QSize(10, 20));
    TSlProgressBar vbar;
    vbar.SetOrientation(eorVertical);
    vbar.SetGlyph(tall);
    EXPECT_EQ(vbar.size(), QSize(14, 16));
}

// ---- the widget: pixels --------------------------------------------------

constexpr TColor kBack = 0x563412;

void Prepare(TSlProgressBar& bar) {
    QPalette pal = bar.palette();
    pal.setColor(QPalette::Window, ToQColor(kBack));
    bar.setPalette(pal);
    bar.SetShowText(false);
}

TEST_F(SlProgressWidget, GradientBarPixels) {
    TSlProgressBar bar;
    Prepare(bar);
    bar.SetBeginColor(0x000000);
    bar.SetEndColor(0xFF0000);
    bar.SetPosition(50);
    const QImage img = testctl::Shot(bar);
    ASSERT_EQ(img.size(), QSize(150, 16));
    using testctl::PixelAt;
    // Bar over x = 2 .. 74; the next column is background.
    EXPECT_EQ(PixelAt(img, 74, 8), GetColor(0, 0xFF0000, 72, 146));
    EXPECT_EQ(PixelAt(img, 75, 8), kBack);
    for (int y = 2; y < 14; ++y)
        EXPECT_EQ(PixelAt(img, 40, y), GetColor(0, 0xFF0000, 38, 146)) << y;
    EXPECT_EQ(PixelAt(img, 2, 2), 0x000000u);
    // One pixel of background between the one-pixel frame and the bar.
    EXPECT_EQ(PixelAt(img, 1, 8), kBack);
    EXPECT_EQ(PixelAt(img, 40, 1), kBack);
    EXPECT_EQ(PixelAt(img, 40, 14), kBack);
    // Sunken frame: dark left and top, light right and bottom, the light pass
    // owning the two shared corners.
    EXPECT_EQ(PixelAt(img, 0, 8), 0x808080u);
    EXPECT_EQ(PixelAt(img, 40, 0), 0x808080u);
    EXPECT_EQ(PixelAt(img, 149, 8), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 40, 15), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 0, 0), 0x808080u);
    EXPECT_EQ(PixelAt(img, 149, 0), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 0, 15), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 149, 15), 0xFFFFFFu);

    bar.SetPosition(0);  // at Min: no bar at all
    const QImage empty = testctl::Shot(bar);
    EXPECT_EQ(PixelAt(empty, 2, 8), kBack);
}

TEST_F(SlProgressWidget, BlockAndVerticalPixels) {
    TSlProgressBar bar;
    Prepare(bar);
    bar.SetStyle(sRectangles);
    bar.SetBeginColor(0x00AA00);
    bar.SetBarBevelOuter(ebvRaised);
    bar.SetPosition(100);
    QImage img = testctl::Shot(bar);
    using testctl::PixelAt;
    // First block (2..9) with its raised bevel, a 2-pixel gap, the next block.
    EXPECT_EQ(PixelAt(img, 2, 8), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 5, 8), 0x00AA00u);
    EXPECT_EQ(PixelAt(img, 9, 8), 0x808080u);
    EXPECT_EQ(PixelAt(img, 10, 8), kBack);
    EXPECT_EQ(PixelAt(img, 11, 8), kBack);
    EXPECT_EQ(PixelAt(img, 12, 8), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(img, 15, 8), 0x00AA00u);
    EXPECT_EQ(PixelAt(img, 145, 8), 0x00AA00u);  // the remainder at Max

    TSlProgressBar vbar;
    Prepare(vbar);
    vbar.resize(16, 150);
    vbar.SetOrientation(eorVertical);
    vbar.SetBevelOuter(ebvNone);
    vbar.SetBeginColor(0x0000FF);
    vbar.SetEndColor(0x00FF00);
    vbar.SetPosition(50);
    img = testctl::Shot(vbar);
    // Inner rectangle is the whole 16 x 150; the bar covers rows 75 .. 149.
    EXPECT_EQ(PixelAt(img, 8, 149), GetColor(0xFF, 0xFF00, 1, 150));
    EXPECT_EQ(PixelAt(img, 0, 100), GetColor(0xFF, 0xFF00, 50, 150));
    EXPECT_EQ(PixelAt(img, 8, 75), GetColor(0xFF, 0xFF00, 75, 150));
    EXPECT_EQ(PixelAt(img, 8, 74), kBack);
}

TEST_F(SlProgressWidget, TextIsDrawnOnlyWhenShown) {
    TSlProgressBar bar;
    Prepare(bar);
    bar.resize(150, 30);
    bar.SetBevelOuter(ebvNone);
    bar.SetPosition(0);
    auto inked = [&] {
        const QImage img = testctl::Shot(bar);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += testctl::PixelAt(img, x, y) != kBack;
        return n;
    };
    EXPECT_EQ(inked(), 0);
    bar.SetShowText(true);
    EXPECT_GT(inked(), 0);
    bar.SetOrientation(eorVertical);
    bar.resize(30, 150);
    EXPECT_GT(inked(), 0);
}

}  // namespace
