#include "controls/msgconsole.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace MsgConsole {

namespace {

// Qt's long time format names the time zone; the stamp does not.
QString WithoutZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.trimmed();
}

}  // namespace

std::string TimeStampText(const QDateTime& when, const QLocale& locale) {
    QString s = locale.toString(when.date(), QLocale::ShortFormat);
    const QTime t = when.time();
    if (t != QTime(0, 0))
        s += u' ' + locale.toString(t, WithoutZone(locale.timeFormat(QLocale::LongFormat)));
    return s.toStdString();
}

std::string LineText(const std::string& text, bool hasTimeStamp, const std::string& stamp) {
    return hasTimeStamp ? stamp + "  " + text : text;
}

}  // namespace MsgConsole

TMsgConsole::TMsgConsole(QWidget* parent) : QTextEdit(parent) {
    Clock = [] { return QDateTime::currentDateTime(); };
    QTextCharFormat f;
    f.setForeground(ToQColor(FColor));
    setCurrentCharFormat(f);
}

TMsgConsole::~TMsgConsole() = default;

void TMsgConsole::requestRepaint(bool now) { now ? viewport()->repaint() : viewport()->update(); }

void TMsgConsole::SetMaxLineCnt(int v) {
    if (v > 0)
        FMaxLineCnt = v;
}

int TMsgConsole::LineCount() const {
    const QTextDocument* d = document();
    return d->isEmpty() && d->blockCount() == 1 ? 0 : d->blockCount();
}

std::string TMsgConsole::Line(int index) const {
    return document()->findBlockByNumber(index).text().toStdString();
}

QTextCharFormat TMsgConsole::TakeColor(TColor color) {
    if (color != clNone)
        FColor = color;
    QTextCharFormat f;
    f.setForeground(ToQColor(FColor));
    return f;
}

void TMsgConsole::DeleteLine(int index) {
    QTextDocument* d = document();
    const QTextBlock block = d->findBlockByNumber(index);
    if (!block.isValid())
        return;
    QTextCursor c(d);
    if (d->blockCount() == 1) {
        c.select(QTextCursor::Document);
    } else if (block.next().isValid()) {
        // The line and the break after it.
        c.setPosition(block.position());
        c.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else {
        // The last line and the break before it.
        c.setPosition(block.position() - 1);
        c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
}

int TMsgConsole::AddLine(const std::string& text, TColor color) {
    const std::string stamp = FHasTimeStamp ? MsgConsole::TimeStampText(Clock(), locale()) : std::string();
    const QString line = QString::fromStdString(MsgConsole::LineText(text, FHasTimeStamp, stamp));
    const QTextCharFormat f = TakeColor(color);
    // At most one line goes per call, so a console above a lowered limit
    // does not shrink.
    if (LineCount() + 1 > FMaxLineCnt)
        DeleteLine(bAppendMode ? 0 : LineCount() - 1);
    const bool empty = LineCount() == 0;
    QTextCursor c(document());
    if (!bAppendMode) {
        c.movePosition(QTextCursor::Start);
        c.insertText(line, f);
        if (!empty)
            c.insertBlock();
        c.movePosition(QTextCursor::Start);
    } else {
        c.movePosition(QTextCursor::End);
        if (!empty)
            c.insertBlock();
        c.insertText(line, f);
    }
    setTextCursor(c);
    requestRepaint(true);
    return LineCount();
}

int TMsgConsole::Add(const std::string& text, TColor color) {
    QTextCharFormat f = TakeColor(color);
    // "Courier New" where it is installed, else a fixed-pitch face that a
    // Linux system has.
    f.setFontFamilies(QStringList{"Courier New", "DejaVu Sans Mono", "Liberation Mono", "monospace"});
    f.setFontFixedPitch(true);
    QTextCursor c(document());
    if (!bAppendMode) {
        const QTextBlock first = document()->firstBlock();
        c.setPosition(first.position() + first.length() - 1);
    } else {
        c.movePosition(QTextCursor::End);
    }
    c.insertText(QString::fromStdString(text), f);
    setTextCursor(c);
    requestRepaint(true);
    return LineCount();
}
