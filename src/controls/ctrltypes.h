#pragma once
// Types the four controls share.
//
// The colour type the controls take from their owners: 0x00BBGGRR, red in the
// low byte, as the program's forms and message map store colours. Painting
// turns it into a QColor only at the last step, so the colour arithmetic stays
// on the stored bytes.
#include <cstdint>

#include <QColor>
#include <QRect>

using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
// "No colour": callers pass it to keep the colour they used before.
constexpr TColor clNone = 0x1FFFFFFF;

inline QColor ToQColor(TColor c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// From a pixel as QImage::pixel returns it (0xAARRGGBB); alpha is dropped.
inline TColor FromQRgb(unsigned int rgb) {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// A rectangle with right and bottom exclusive, as the controls' drawing rules
// count them. QRect(QPoint, QPoint) is inclusive, so every conversion goes
// through ToQRect.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool operator==(const TRect&) const = default;
};

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }
