#include "ui/iocfgfrm.h"

#include <QAbstractTableModel>
#include <QBitmap>
#include <QHeaderView>
#include <utility>
#include <QStyle>
#include <QMenu>
#include <QKeyEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "base/appnames.h"
#include "base/textutil.h"
#include "modes/iocfgcell.h"
#include "modes/modesource.h"
#include "ui/mainwin.h"
#include "ui/uievents.h"

TIoCfgFrame* IoCfgFrame = nullptr;

namespace {

QString Q(const AnsiString& s) { return QString::fromStdString(s); }

// The cell colours.
const QColor kBtnFace(240, 240, 240);
const QColor kFixedCurrent(240, 240, 255);
const QColor kOptionCurrent(205, 217, 250);
const QColor kLockedCurrent(255, 230, 230);
const QColor kLocked(255, 245, 245);
const QColor kHidden(220, 220, 220);
const QColor kEdgeGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
// The editor's colours: its face, and its face while it has the focus.
const QColor kEditorFace(191, 207, 249);
const QColor kEditorFocus(213, 223, 251);

constexpr int kRowHeight = 24;

// The lock marks, 11 x 13; the top-left pixel is the transparent colour.
const char* const kLockXpm[] = {
    "11 13 3 1",
    ". c #FF00FF",
    "X c #7A4E00",
    "o c #E8B830",
    "...XXXXX...", "..XX...XX..", "..X.....X..", "..X.....X..", "..X.....X..", "XXXXXXXXXXX", "XoooooooooX",
    "XooooXooooX", "XoooXXXoooX", "XooooXooooX", "XooooXooooX", "XoooooooooX", "XXXXXXXXXXX",
};
const char* const kLock2Xpm[] = {
    "11 13 3 1",
    ". c #FF00FF",
    "X c #203050",
    "o c #6288B3",
    "...XXXXX...", "..XX...XX..", "..X.....X..", "..X.....X..", "..X.....X..", "XXXXXXXXXXX", "XoooooooooX",
    "XooooXooooX", "XoooXXXoooX", "XooooXooooX", "XooooXooooX", "XoooooooooX", "XXXXXXXXXXX",
};

QPixmap LockPicture(const char* const* xpm)
{
    QPixmap pm(xpm);
    const QImage image = pm.toImage();
    pm.setMask(QBitmap::fromImage(image.createMaskFromColor(image.pixel(0, 0), Qt::MaskInColor)));
    return pm;
}

bool StartsWith(const AnsiString& s, char c) { return !s.empty() && s[0] == c; }

bool IsMarked(const AnsiString& s) { return StartsWith(s, '*') || StartsWith(s, '#') || StartsWith(s, '?'); }

// Writes a text centred in a cell, halves rounded toward zero.
void DrawCentred(QPainter* p, const QRect& r, const QString& text)
{
    const QFontMetrics fm(p->font());
    const int x = r.left() + (r.width() - fm.horizontalAdvance(text)) / 2;
    const int y = r.top() + (r.height() - fm.height()) / 2;
    p->drawText(QPoint(x, y + fm.ascent()), text);
}

} // namespace

// ---- the source -----------------------------------------------------------

bool TIoCfgSource::Present() const { return CurrentModeSrc != nullptr; }

int TIoCfgSource::ColCount() const { return CurrentModeSrc ? CurrentModeSrc->GetRowCount() + 1 : 0; }

int TIoCfgSource::RowCount() const { return CurrentModeSrc ? CurrentModeSrc->GetPinCount() + 1 : 0; }

TIoCfgCell* TIoCfgSource::GetCell(int col, int row) const
{
    return CurrentModeSrc ? CurrentModeSrc->GetCell(col, row) : nullptr;
}

AnsiString TIoCfgSource::GetText(const TIoCfgCell& cell) const { return cell.GetText(); }

int TIoCfgSource::GetChoices(const TIoCfgCell& cell, TStrings& list) const { return cell.GetChoices(list); }

void TIoCfgSource::SetValue(const TIoCfgCell& cell, const AnsiString& text) const { cell.SetValue(text); }

// ---- the grid's parts -------------------------------------------------------

// Rows of the table are the pin rows (grid row - 1); the title row is the
// header.
class TIoCfgGridModel : public QAbstractTableModel {
public:
    explicit TIoCfgGridModel(TIoCfgFrame* frame) : QAbstractTableModel(frame), frame_(frame) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || !frame_->Source().Present())
            return 0;
        return std::max(0, frame_->Source().RowCount() - 1);
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || !frame_->Source().Present())
            return 0;
        return std::max(0, frame_->Source().ColCount());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return QVariant();
        return Q(frame_->CellText(index.column(), index.row() + 1));
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
            return QVariant();
        return Q(frame_->CellText(section, 0));
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TIoCfgFrame* frame_;
};

namespace {

class TIoCfgHeader : public QHeaderView {
public:
    TIoCfgHeader(TIoCfgFrame* frame, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), frame_(frame) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        painter->save();
        frame_->DrawFixedCell(painter, rect, logicalIndex, 0);
        painter->restore();
    }

private:
    TIoCfgFrame* frame_;
};

class TIoCfgDelegate : public QStyledItemDelegate {
public:
    explicit TIoCfgDelegate(TIoCfgFrame* frame) : QStyledItemDelegate(frame), frame_(frame) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        frame_->GridDrawCell(painter, option.rect, index.column(), index.row() + 1);
        painter->restore();
        // The cell that has the focus is marked as the lists mark theirs,
        // inside the cell's own lines.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = option.rect.adjusted(1, 1, -2, -2);
            focus.backgroundColor = option.palette.color(QPalette::Base);
            QStyle* style = option.widget ? option.widget->style() : frame_->style();
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
        }
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(64, kRowHeight); }

private:
    TIoCfgFrame* frame_;
};

} // namespace

void TIoCfgValueBox::hidePopup()
{
    QComboBox::hidePopup();
    if (OnCloseUp)
        OnCloseUp();
}

// ---- the frame ------------------------------------------------------------

TIoCfgFrame::TIoCfgFrame(QWidget* parent) : QFrame(parent), source_(std::make_shared<TIoCfgSource>())
{
    setObjectName("IoCfgFrame");
    QFont f("Arial Unicode MS");
    f.setPixelSize(13);
    setFont(f);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Grid = new QTableView(this);
    // Tab moves on to the next control, as in the lists; the arrow keys move
    // between the cells.
    Grid->setTabKeyNavigation(false);
    Grid->setObjectName("Grid");
    layout->addWidget(Grid, 1);
    // What the grid leaves below its last whole row (FitGridHeight): no row
    // is shown cut at its bottom.
    layout->addStretch(0);
    QPalette framePal = palette();
    framePal.setColor(QPalette::Window, Qt::white);
    setPalette(framePal);
    setAutoFillBackground(true);
    model_ = new TIoCfgGridModel(this);
    Grid->setHorizontalHeader(new TIoCfgHeader(this, Grid));
    Grid->setModel(model_);
    Grid->setItemDelegate(new TIoCfgDelegate(this));
    Grid->setFrameShape(QFrame::NoFrame);
    Grid->setShowGrid(false);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid->setWordWrap(false);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    Grid->horizontalHeader()->setSectionsClickable(false);
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setMinimumSectionSize(0);
    Grid->horizontalHeader()->setFixedHeight(kRowHeight);
    Grid->horizontalHeader()->setStretchLastSection(false);
    // White beyond the last column and row, title row included, as the grid
    // has no cells there.
    QPalette pal = Grid->palette();
    pal.setColor(QPalette::Base, Qt::white);
    Grid->setPalette(pal);
    QPalette headerPal = Grid->horizontalHeader()->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        headerPal.setColor(role, Qt::white);
    Grid->horizontalHeader()->setPalette(headerPal);
    Grid->setMouseTracking(true);
    Grid->viewport()->setMouseTracking(true);
    Grid->viewport()->installEventFilter(this);
    Grid->installEventFilter(this);
    // The customer edition works through popup menus; the grid's one holds
    // what a click on a cell does, with its key.
    if (!IsBriskBuild) {
        popIoCfg = new QMenu(this);
        popIoCfg->setObjectName("popIoCfg");
        miEditOption = popIoCfg->addAction("Change Option\tF2");
        miEditOption->setObjectName("miEditOption");
        connect(miEditOption, &QAction::triggered, this, [this] { EditCurrentCell(); });
        // A click on any cell also makes its row's pin the one whose groups
        // show; on a pin's name that is all it does.
        miSelectPin = popIoCfg->addAction("Select Pin\tEnter");
        miSelectPin->setObjectName("miSelectPin");
        connect(miSelectPin, &QAction::triggered, this, [this] {
            if (OnPinSelect)
                OnPinSelect(SelRow);
            Grid->viewport()->update();
        });
        Grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
            miEditOption->setEnabled(CellOpensEditor(SelCol, SelRow));
            popIoCfg->exec(Grid->viewport()->mapToGlobal(pos));
        });
    }

    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid())
                    GridSelectCell(current.column(), current.row() + 1);
            });
    connect(Grid, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { GridClick(); });
    connect(Grid->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { GridTopLeftChanged(); });
    connect(Grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { GridTopLeftChanged(); });

    cbValue = new TIoCfgValueBox(this);
    cbValue->setObjectName("cbValue");
    cbValue->setEditable(false);
    cbValue->hide();
    cbValue->setStyleSheet(QString("QComboBox#cbValue { background: %1; border: 1px solid %3; }"
                                   "QComboBox#cbValue:focus { background: %2; }")
                               .arg(kEditorFace.name(), kEditorFocus.name(), kEdgeGrey.name()));
    connect(cbValue, &QComboBox::activated, this, [this](int) { cbValueChange(); });
    cbValue->OnCloseUp = [this] { cbValueCloseUp(); };

    bmpLock = LockPicture(kLockXpm);
    bmpLock2 = LockPicture(kLock2Xpm);
}

TIoCfgFrame::~TIoCfgFrame()
{
    // The grid and the editor call back into the frame while they go; they
    // must go while the frame is still whole.
    Grid->viewport()->removeEventFilter(this);
    Grid->removeEventFilter(this);
    delete Grid;
    Grid = nullptr;
    delete model_;
    model_ = nullptr;
    cbValue->OnCloseUp = nullptr;
    delete cbValue;
    cbValue = nullptr;
}

void TIoCfgFrame::SetSource(std::shared_ptr<TIoCfgSource> source)
{
    source_ = source ? std::move(source) : std::make_shared<TIoCfgSource>();
}

QFont TIoCfgFrame::CellFont(bool bold) const
{
    QFont f = font();
    f.setPointSize(10);
    f.setBold(bold);
    return f;
}

int TIoCfgFrame::EditorWidthFor(const TStrings& choices) const
{
    // The editor draws its text in its own font beside its arrow, inside the
    // frame its style sheet gives it: the style sizes all of that around the
    // widest choice.
    const QFontMetrics metrics(cbValue->font());
    int text = 0;
    for (const AnsiString& choice : choices)
        text = std::max(text, metrics.horizontalAdvance(Q(choice)));
    QStyleOptionComboBox option;
    option.initFrom(cbValue);
    option.editable = false;
    option.frame = cbValue->hasFrame();
    return cbValue->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), cbValue).width();
}

int TIoCfgFrame::MeasureText(const QString& text) const
{
    if (TextWidthOf)
        return TextWidthOf(text);
    return QFontMetrics(CellFont()).horizontalAdvance(text);
}

AnsiString TIoCfgFrame::CellText(int col, int row) const
{
    const TIoCfgCell* cell = source_->GetCell(col, row);
    return cell ? source_->GetText(*cell) : AnsiString(" ");
}

int TIoCfgFrame::CurrentRow() const
{
    const QModelIndex current = Grid->currentIndex();
    return current.isValid() ? current.row() + 1 : -1;
}

QRect TIoCfgFrame::CellRect(int col, int row) const
{
    if (row == 0) {
        QHeaderView* h = Grid->horizontalHeader();
        const QRect r(h->sectionViewportPosition(col), 0, h->sectionSize(col), h->height());
        return QRect(h->mapTo(this, r.topLeft()), r.size());
    }
    const QRect r = Grid->visualRect(model_->index(row - 1, col));
    return QRect(Grid->viewport()->mapTo(this, r.topLeft()), r.size());
}

// ---- drawing --------------------------------------------------------------

void TIoCfgFrame::DrawFixedCell(QPainter* p, const QRect& rect, int col, int row)
{
    if (!source_->Present())
        return;
    bool bold;
    if (SelRow == 0 || SelCol == 0)
        bold = col == SelCol && row == SelRow;
    else
        bold = row == SelRow || col == SelCol;
    const bool current = row > 0 && row == CurrentRow();
    p->setFont(CellFont(bold));
    p->fillRect(rect, current ? kFixedCurrent : kBtnFace);
    p->setPen(current ? QColor(Qt::blue) : QColor(Qt::black));
    DrawCentred(p, rect, Q(CellText(col, row)));
    // A raised edge: light along the top and left, dark along the right and
    // bottom.
    p->setPen(Qt::white);
    p->drawLine(rect.left(), rect.bottom(), rect.left(), rect.top());
    p->drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    p->setPen(kEdgeGrey);
    p->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    p->drawLine(rect.right(), rect.bottom(), rect.left(), rect.bottom());
}

void TIoCfgFrame::GridDrawCell(QPainter* p, const QRect& rect, int col, int row)
{
    if (!source_->Present())
        return;
    if (row == 0 || col == 0) {
        DrawFixedCell(p, rect, col, row);
        return;
    }
    p->setFont(CellFont());
    AnsiString text = CellText(col, row);
    if (StartsWith(text, '?')) {
        p->fillRect(rect, kHidden);
    } else {
        const bool locked = StartsWith(text, '#');
        if (locked)
            text.erase(0, 1);
        const bool current = row == CurrentRow();
        QColor back = Qt::white;
        if (locked)
            back = current ? kLockedCurrent : kLocked;
        else if (current)
            back = kOptionCurrent;
        p->fillRect(rect, back);
        if (locked)
            p->drawPixmap(rect.left() + 2, rect.top() + 4, IsBriskBuild ? bmpLock2 : bmpLock);
        p->setPen(current ? QColor(Qt::blue) : QColor(Qt::black));
        DrawCentred(p, rect, Q(text));
    }
    p->setPen(kSilver);
    p->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    p->drawLine(rect.right(), rect.bottom(), rect.left() - 1, rect.bottom());
}

// ---- editing --------------------------------------------------------------

void TIoCfgFrame::GridSelectCell(int col, int row)
{
    SelCol = col;
    SelRow = row;
    Grid->viewport()->update();
    Grid->horizontalHeader()->viewport()->update();
}

void TIoCfgFrame::GridClick()
{
    if (cbValue->isVisible())
        PostUiMessage(this, UM_IOCFG_HIDE_EDITOR);
    if (OnPinSelect)
        OnPinSelect(SelRow);
    Grid->viewport()->update();
    TIoCfgCell* cell = source_->GetCell(SelCol, SelRow);
    if (!cell)
        return;
    if (IsMarked(source_->GetText(*cell)))
        return;
    TStrings choices;
    const int index = source_->GetChoices(*cell, choices);
    {
        const QSignalBlocker block(cbValue);
        cbValue->clear();
        for (const AnsiString& choice : choices)
            cbValue->addItem(Q(choice));
        cbValue->setCurrentIndex(index >= 0 && index < cbValue->count() ? index : -1);
    }
    if (cbValue->count() == 0)
        return;
    EditCell = cell;
    EditRect = Grid->visualRect(model_->index(SelRow - 1, SelCol));
    PostUiMessage(this, UM_IOCFG_SHOW_EDITOR);
}

bool TIoCfgFrame::CellOpensEditor(int col, int row) const
{
    const TIoCfgCell* cell = source_->GetCell(col, row);
    if (!cell || IsMarked(source_->GetText(*cell)))
        return false;
    TStrings choices;
    source_->GetChoices(*cell, choices);
    return !choices.empty();
}

void TIoCfgFrame::EditCurrentCell()
{
    const QModelIndex current = Grid->currentIndex();
    if (!current.isValid())
        return;
    GridSelectCell(current.column(), current.row() + 1);
    editorFromKeys_ = true;
    GridClick();
    if (!CellOpensEditor(SelCol, SelRow))
        editorFromKeys_ = false;
}

bool TIoCfgFrame::GridKeyDown(const QKeyEvent* key)
{
    const bool f2 = key->key() == Qt::Key_F2 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (f2 || TMainForm::IsActivationKey(key, true)) {
        EditCurrentCell();
        return true;
    }
    return TMainForm::PopupKey(Grid, key);
}

void TIoCfgFrame::FitGridHeight()
{
    // The rows that show are whole: where not every row fits, the grid ends
    // below its last whole row and scrolls (a row at a time) to the others.
    const int rows = model_->rowCount();
    const int rowHeight = Grid->verticalHeader()->defaultSectionSize();
    const int header = Grid->horizontalHeader()->isHidden() ? 0 : Grid->horizontalHeader()->height();
    const int bar = Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid);
    const int full = contentsRect().height();
    const int columns = Grid->horizontalHeader()->length();
    bool vertical = header + rows * rowHeight > full;
    bool horizontal = columns > contentsRect().width() - (vertical ? bar : 0);
    if (horizontal && !vertical) {
        vertical = header + rows * rowHeight + bar > full;
        horizontal = columns > contentsRect().width() - (vertical ? bar : 0);
    }
    int height = full;
    if (vertical) {
        const int chrome = header + (horizontal ? bar : 0);
        height = std::min(full, chrome + std::max(1, (full - chrome) / rowHeight) * rowHeight);
    }
    Grid->setMaximumHeight(std::max(height, 0));
}

void TIoCfgFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    FitGridHeight();
}

void TIoCfgFrame::ShowEditor()
{
    const bool fromKeys = std::exchange(editorFromKeys_, false);
    // A rebuild since the click has taken the cell away.
    if (!EditCell)
        return;
    cbValue->setMaxVisibleItems(std::max(2, cbValue->count()));
    // The list shows every choice whole, whatever the cell's width.
    QAbstractItemView* list = cbValue->view();
    int listWidth = 0;
    for (int i = 0; i < cbValue->count(); ++i)
        listWidth = std::max(listWidth, list->sizeHintForIndex(cbValue->model()->index(i, 0)).width());
    list->setMinimumWidth(listWidth + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width());
    cbValue->setGeometry(QRect(Grid->viewport()->mapTo(this, EditRect.topLeft()), EditRect.size()));
    cbValue->show();
    cbValue->raise();
    cbValue->setFocus();
    // Opened from the keyboard: the list drops down at once.
    if (fromKeys)
        cbValue->showPopup();
}

void TIoCfgFrame::HideEditor()
{
    TMainForm::HideEditorKeepingFocus(cbValue, Grid);
    Grid->viewport()->update();
}

void TIoCfgFrame::cbValueChange()
{
    const AnsiString text = textutil::Trim(cbValue->currentText().toStdString());
    if (EditCell) {
        source_->SetValue(*EditCell, text);
        AdjustColWidths();
    }
    PostUiMessage(this, UM_IOCFG_HIDE_EDITOR);
}

void TIoCfgFrame::cbValueCloseUp() { PostUiMessage(this, UM_IOCFG_HIDE_EDITOR); }

void TIoCfgFrame::GridTopLeftChanged() { PostUiMessage(this, UM_IOCFG_HIDE_EDITOR); }

void TIoCfgFrame::GridMouseMove(const QPoint& pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    if (buttons != Qt::NoButton || mods != Qt::NoModifier)
        return;
    int shape = crDefault;
    const QModelIndex index = Grid->indexAt(pos);
    if (index.isValid() && index.column() > 0) {
        const TIoCfgCell* cell = source_->GetCell(index.column(), index.row() + 1);
        const AnsiString text = cell ? source_->GetText(*cell) : AnsiString();
        if (!text.empty() && !IsMarked(text))
            shape = crHandPoint;
    }
    if (MainForm)
        MainForm->SetBusyCursor(shape, 1);
}

// ---- layout ---------------------------------------------------------------

void TIoCfgFrame::Rebuild(int)
{
    PostUiMessage(this, UM_IOCFG_HIDE_EDITOR);
    // The cells may have been made anew; a late change event must not reach
    // the cell that was being edited.
    EditCell = nullptr;
    model_->Reset();
    const int cols = model_->columnCount();
    if (model_->rowCount() > 0 && cols > 0) {
        const int col = std::clamp(SelCol, 0, cols - 1);
        Grid->selectionModel()->setCurrentIndex(model_->index(0, col), QItemSelectionModel::ClearAndSelect);
    }
    AdjustColWidths();
    Grid->viewport()->update();
    Grid->horizontalHeader()->viewport()->update();
}

void TIoCfgFrame::AdjustColWidths()
{
    const int cols = model_->columnCount();
    const int rows = source_->Present() ? source_->RowCount() : 0;
    for (int c = 0; c < cols; ++c) {
        int width = 0;
        for (int r = 0; r < rows; ++r) {
            AnsiString text = CellText(c, r);
            const bool locked = StartsWith(text, '#');
            if (locked)
                text.erase(0, 1);
            int w = MeasureText(Q(text)) + 14;
            if (locked)
                w += bmpLock.width() + 16;
            width = std::max(width, w);
            // A cell that opens the editor is as wide as the editor needs
            // to show each of its choices.
            if (r >= 1 && !locked && !IsMarked(text))
                if (const TIoCfgCell* cell = source_->GetCell(c, r)) {
                    TStrings choices;
                    source_->GetChoices(*cell, choices);
                    if (!choices.empty())
                        width = std::max(width, EditorWidthFor(choices));
                }
        }
        const int minimum = c >= 1 && c <= 8 ? 50 : 0;
        Grid->setColumnWidth(c, std::max(width, minimum));
    }
    // The rows and the columns decide which scroll bars show, and so how
    // many whole rows fit.
    FitGridHeight();
}

// ---- messages and grid events ---------------------------------------------

bool TIoCfgFrame::event(QEvent* event)
{
    if (event->type() == UM_IOCFG_HIDE_EDITOR) {
        HideEditor();
        return true;
    }
    if (event->type() == UM_IOCFG_SHOW_EDITOR) {
        ShowEditor();
        return true;
    }
    return QFrame::event(event);
}

bool TIoCfgFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Grid && event->type() == QEvent::KeyPress)
        return GridKeyDown(static_cast<QKeyEvent*>(event));
    if (watched == Grid->viewport() && event->type() == QEvent::MouseMove) {
        const auto* me = static_cast<QMouseEvent*>(event);
        GridMouseMove(me->position().toPoint(), me->buttons(), me->modifiers());
    }
    return QFrame::eventFilter(watched, event);
}
