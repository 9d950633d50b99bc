#pragma once
// One QApplication for a test program, created on first use under the
// offscreen platform at a device pixel ratio of 1, so that grab() gives one
// image pixel per widget pixel.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include "controls/ctrltypes.h"

// fontconfig keeps a cache for the life of the process, which the leak
// checker reports at exit; it is not ours to free.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace testctl {

inline QApplication& App() {
    static int argc = 1;
    static char arg0[] = "controls_test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qputenv("QT_SCALE_FACTOR", "1");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A first base of a fixture whose members are widgets.
struct AppFirst {
    AppFirst() { App(); }
};

// The widget as drawn, one pixel per widget pixel.
inline QImage Shot(QWidget& w) {
    QImage img = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    img.setDevicePixelRatio(1);
    return img;
}

inline TColor PixelAt(const QImage& img, int x, int y) { return FromQRgb(img.pixel(x, y)); }

}  // namespace testctl
