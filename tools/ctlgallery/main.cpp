// Draws the program's own controls in a few states and saves each as a PNG,
// so a person can see at a glance that they look right.
//
//   ctlgallery [folder]      (default: ./gallery)
#include <cstdio>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>

#include "controls/hscrollbar.h"
#include "controls/msgconsole.h"
#include "controls/slprogressbar.h"
#include "controls/userdrawpanel.h"

namespace {

QString gFolder;
int gFailures = 0;

void Save(QWidget& w, const char* name) {
    w.show();
    QApplication::processEvents();
    const QString path = gFolder + "/" + name + ".png";
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++gFailures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void ProgressBars() {
    {
        // The compile-wait bar.
        TSlProgressBar b;
        b.resize(300, 24);
        b.SetBeginColor(16714507);
        b.SetEndColor(7798784);
        b.SetFontColor(5987327);
        QFont f = b.font();
        f.setPixelSize(16);
        f.setBold(true);
        b.setFont(f);
        b.SetPosition(68);
        Save(b, "progress_wait_68");
    }
    {
        // The ROM usage bar of the status bar.
        TSlProgressBar b;
        b.resize(400, 18);
        b.SetBeginColor(16755370);
        b.SetEndColor(9671679);
        b.SetFontColor(clBlue);
        b.SetPosition(42);
        Save(b, "progress_rom_42");
    }
    {
        // The flash usage bar: position text with a postfix.
        TSlProgressBar b;
        b.resize(400, 18);
        b.SetBeginColor(16755370);
        b.SetEndColor(9671679);
        b.SetFontColor(clBlue);
        b.SetShowTextStyle(estPosition);
        b.SetMax(8388608);
        b.SetPosition(1234567);
        b.SetPostfixText(" / 8,388,608");
        Save(b, "progress_flash_position");
    }
    struct Case {
        const char* name;
        TExtPBStyle style;
        int position;
        TExtBevelOuter barBevel;
    } cases[] = {
        {"progress_solid_50_raised", sSolid, 50, ebvRaised},
        {"progress_blocks_50", sRectangles, 50, ebvNone},
        {"progress_blocks_max", sRectangles, 100, ebvLowered},
        {"progress_gradient_blocks_max", sExRectangles, 100, ebvRaised},
        {"progress_gradient_0", sExSolid, 0, ebvNone},
    };
    for (const Case& c : cases) {
        TSlProgressBar b;
        b.resize(200, 20);
        b.SetStyle(c.style);
        b.SetBeginColor(0x00A000);
        b.SetEndColor(0xC06000);
        b.SetBarBevelOuter(c.barBevel);
        b.SetPosition(c.position);
        Save(b, c.name);
    }
    {
        TSlProgressBar b;
        b.resize(200, 20);
        b.SetStyle(sPictures);
        QImage glyph(12, 16, QImage::Format_ARGB32);
        glyph.fill(Qt::transparent);
        QPainter g(&glyph);
        g.setRenderHint(QPainter::Antialiasing);
        g.setBrush(QColor(230, 120, 0));
        g.setPen(Qt::NoPen);
        g.drawEllipse(1, 2, 10, 12);
        g.end();
        b.SetGlyph(glyph);
        b.SetShowText(false);
        b.SetPosition(100);
        Save(b, "progress_pictures_max");
    }
    {
        TSlProgressBar b;
        b.resize(28, 200);
        b.SetOrientation(eorVertical);
        b.SetBeginColor(0x0000FF);
        b.SetEndColor(0x00FF00);
        b.SetFontColor(clBlack);
        b.SetPosition(75);
        Save(b, "progress_vertical_75");
    }
    {
        TSlProgressBar b;
        b.resize(200, 20);
        b.SetShowTextStyle(estPosition);
        b.SetRadix(16);
        b.SetMin(-100);
        b.SetPosition(-31);
        b.SetPostfixText(" B");
        b.SetFontColor(clBlack);
        Save(b, "progress_hex_negative");
    }
}

void Panels() {
    auto usagePaint = [](TUserDrawPanel* p, QPainter& g) {
        g.fillRect(p->rect(), p->palette().color(QPalette::Button));
        const QFontMetrics fm(p->font());
        int x = 8;
        const int y = (p->height() - fm.height()) / 2;
        const std::pair<const char*, QColor> pieces[] = {
            {"Usage : ", Qt::black}, {"12,345", Qt::blue}, {" / ", Qt::black}, {"131,072", Qt::blue}, {" 9 %", QColor(0, 128, 0)}};
        for (const auto& [text, color] : pieces) {
            g.setPen(color);
            g.drawText(QRect(x, y, 400, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
            x += fm.horizontalAdvance(text);
        }
    };
    {
        TUserDrawPanel p;
        p.resize(438, 41);
        p.SetBevelWidth(0);
        p.OnUserPaint = usagePaint;
        Save(p, "panel_usage_no_frame");
    }
    {
        TUserDrawPanel p;
        p.resize(438, 41);
        p.OnUserPaint = usagePaint;
        Save(p, "panel_usage_frame");
    }
    {
        TUserDrawPanel p;
        p.resize(200, 41);
        p.SetCustomerDraw(false);
        p.SetBevelWidth(2);
        p.SetCaption("ordinary panel");
        Save(p, "panel_ordinary");
    }
}

void ScrollBars() {
    struct Case {
        const char* name;
        int64_t max, page, position;
        int pressX;
    } cases[] = {
        {"scrollbar_start", 100, 10, 0, -1},
        {"scrollbar_middle", 100, 10, 50, -1},
        {"scrollbar_end", 100, 10, 92, -1},
        {"scrollbar_full", 100, 200, 0, -1},
        {"scrollbar_left_pressed", 100, 30, 40, 5},
        {"scrollbar_right_pressed", 100, 30, 40, 395},
    };
    for (const Case& c : cases) {
        THScrollBar s;
        s.resize(400, 17);
        s.show();
        s.SetMax(c.max);
        s.SetPageSize(c.page);
        s.SetPosition(c.position);
        if (c.pressX >= 0) {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.pressX, 8), s.mapToGlobal(QPointF(c.pressX, 8)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&s, &press);
        }
        Save(s, c.name);
    }
}

void Consoles() {
    for (bool append : {false, true}) {
        TMsgConsole m;
        m.resize(420, 140);
        m.setLocale(QLocale::c());
        int second = 0;
        m.Clock = [&second] { return QDateTime(QDate(2026, 12, 17), QTime(9, 30, second++)); };
        m.bAppendMode = append;
        m.AddLine("build started", clBlack);
        m.AddLine("3 sections encoded", clGreen);
        m.AddLine("total : 1 error !", clRed);
        m.Add(" (see the list)", clNone);
        m.AddLine("done", clBlue);
        Save(m, append ? "console_bottom" : "console_top");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    gFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(gFolder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(gFolder));
        return 1;
    }
    ProgressBars();
    Panels();
    ScrollBars();
    Consoles();
    return gFailures == 0 ? 0 : 1;
}
