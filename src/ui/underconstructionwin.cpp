#include "ui/underconstructionwin.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

TUnderConstructionForm* UnderConstructionForm = nullptr;

namespace {

// A plain sign: yellow and black stripes with the word in the middle.
QPixmap NoticePicture()
{
    QPixmap picture(320, 120);
    picture.fill(QColor(255, 204, 0));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int x = -120; x < 320; x += 40) {
        const QPoint top[] = {{x, 0}, {x + 20, 0}, {x + 40, 20}, {x + 20, 20}};
        p.drawPolygon(top, 4);
        const QPoint bottom[] = {{x, 100}, {x + 20, 100}, {x + 40, 120}, {x + 20, 120}};
        p.drawPolygon(bottom, 4);
    }
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(16);
    p.setFont(font);
    p.drawText(QRect(0, 20, 320, 80), Qt::AlignCenter, "Under Construction");
    return picture;
}

} // namespace

TUnderConstructionForm::TUnderConstructionForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("UnderConstructionForm");
    setWindowTitle("Under Construction !");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(NoticePicture());
    Image1->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TUnderConstructionForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
