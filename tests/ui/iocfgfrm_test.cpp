// The IO configuration frame on a source of fixed texts: which clicks open
// the in-place editor and when, what a value change stores, what closes the
// editor, the column widths and the colours the grid paints.
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <map>

#include "modes/iocfgcell.h"
#include "ui/iocfgfrm.h"
#include "uitestkit.h"

namespace {

// Row 0 the titles, column 0 the pin names; "<none>" stands for a position
// without a cell. Cells with the texts "abc" or "" offer two choices with
// blanks around them; the stored texts are recorded and become the cell's.
class TFakeSource : public TIoCfgSource {
public:
    mutable std::vector<std::vector<std::string>> texts;
    TStrings choices{"  abc ", " long value "};
    mutable std::vector<std::string> stored;

    explicit TFakeSource(std::vector<std::vector<std::string>> t) : texts(std::move(t))
    {
        cells_.resize(texts.size() * texts[0].size());
    }
    bool Present() const override { return true; }
    int ColCount() const override { return static_cast<int>(texts[0].size()); }
    int RowCount() const override { return static_cast<int>(texts.size()); }
    TIoCfgCell* GetCell(int col, int row) const override
    {
        if (col < 0 || row < 0 || row >= RowCount() || col >= ColCount() || texts[row][col] == "<none>")
            return nullptr;
        return &cells_[row * ColCount() + col];
    }
    AnsiString GetText(const TIoCfgCell& cell) const override
    {
        const size_t i = &cell - cells_.data();
        return texts[i / ColCount()][i % ColCount()];
    }
    int GetChoices(const TIoCfgCell& cell, TStrings& list) const override
    {
        list.clear();
        const AnsiString t = GetText(cell);
        if (t != "abc" && t != "" && t != "long value")
            return -1;
        list = choices;
        return 0;
    }
    void SetValue(const TIoCfgCell& cell, const AnsiString& text) const override
    {
        const size_t i = &cell - cells_.data();
        stored.push_back(text);
        texts[i / ColCount()][i % ColCount()] = text;
    }

private:
    mutable std::vector<TIoCfgCell> cells_;
};

class IoCfgFrameTest : public ::testing::Test {
protected:
    std::unique_ptr<TIoCfgFrame> frame;
    std::shared_ptr<TFakeSource> source;
    std::vector<int> selectedRows;

    void SetUp() override
    {
        uitest::App();
        source = std::make_shared<TFakeSource>(std::vector<std::vector<std::string>>{
            {"Pin", "Opt", "Opt", "Opt"},
            {"P00", "#1", "?", "*x"},
            {"P01", "abc", "", "<none>"},
            {"P02", "#long", "abc", "?"},
        });
        frame = std::make_unique<TIoCfgFrame>();
        frame->SetSource(source);
        frame->OnPinSelect = [this](int row) { selectedRows.push_back(row); };
        frame->resize(420, 160);
        frame->show();
        frame->Rebuild();
        QCoreApplication::processEvents();
    }

    QPoint CellCentre(int col, int row) const
    {
        return frame->Grid->visualRect(frame->Grid->model()->index(row - 1, col)).center();
    }
    void Click(int col, int row) { QTest::mouseClick(frame->Grid->viewport(), Qt::LeftButton, {}, CellCentre(col, row)); }
    QColor Pixel(const QImage& image, const QPoint& p) const { return QColor(image.pixel(p)); }
};

TEST_F(IoCfgFrameTest, ClicksOnMarkedOrMissingCellsOnlyReportTheRow)
{
    struct Case {
        int col, row;
        const char* what;
    };
    const Case cases[] = {
        {1, 1, "locked"}, {2, 1, "hidden"}, {3, 1, "starred"}, {3, 2, "no cell"}, {0, 2, "pin name without choices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selectedRows.clear();
        Click(c.col, c.row);
        QCoreApplication::processEvents();
        EXPECT_EQ(selectedRows, std::vector<int>{c.row});
        EXPECT_EQ(frame->SelCol, c.col);
        EXPECT_EQ(frame->SelRow, c.row);
        EXPECT_FALSE(frame->cbValue->isVisible());
        EXPECT_EQ(frame->EditCell, nullptr);
    }
}

TEST_F(IoCfgFrameTest, AnEditableCellGetsTheEditorOverItOnlyWhenTheLoopRuns)
{
    for (auto [col, row] : {std::pair{1, 2}, std::pair{2, 2}}) {
        SCOPED_TRACE(std::to_string(col) + "," + std::to_string(row));
        Click(col, row);
        EXPECT_FALSE(frame->cbValue->isVisible()) << "shown before the loop ran";
        EXPECT_NE(frame->EditCell, nullptr);
        QCoreApplication::processEvents();
        ASSERT_TRUE(frame->cbValue->isVisible());
        EXPECT_EQ(frame->cbValue->geometry(), frame->CellRect(col, row));
        EXPECT_EQ(frame->cbValue->count(), 2);
        EXPECT_EQ(frame->cbValue->currentIndex(), 0);
        EXPECT_EQ(frame->cbValue->maxVisibleItems(), 2);
        // The next click in the grid closes it first.
        Click(1, 1);
        QCoreApplication::processEvents();
        EXPECT_FALSE(frame->cbValue->isVisible());
    }
}

// A cell reading a short value whose other choice is longer: the editor and
// its dropped list show every choice whole, however narrow the frame.
TEST_F(IoCfgFrameTest, TheEditorAndItsListShowEveryChoiceWhole)
{
    for (const int width : {120, 420}) {
        SCOPED_TRACE(width);
        frame->resize(width, 160);
        frame->Rebuild();
        QCoreApplication::processEvents();
        Click(2, 3);
        QCoreApplication::processEvents();
        QComboBox* editor = frame->cbValue;
        ASSERT_TRUE(editor->isVisible());
        ASSERT_EQ(editor->count(), 2);
        QStyleOptionComboBox option;
        option.initFrom(editor);
        option.frame = editor->hasFrame();
        const QRect field =
            editor->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, editor);
        const QFontMetrics editorFont(editor->font());
        for (int i = 0; i < editor->count(); ++i)
            EXPECT_GE(field.width(), editorFont.horizontalAdvance(editor->itemText(i))) << i;

        editor->showPopup();
        QCoreApplication::processEvents();
        QAbstractItemView* list = editor->view();
        ASSERT_TRUE(list->isVisible());
        const QFontMetrics listFont(list->font());
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int i = 0; i < editor->count(); ++i) {
            const int need = listFont.horizontalAdvance(editor->itemText(i)) + margins;
            EXPECT_GE(list->visualRect(editor->model()->index(i, 0)).width(), need) << i;
            EXPECT_GE(list->viewport()->width(), need) << i;
        }
        editor->hidePopup();
        Click(1, 1);
        QCoreApplication::processEvents();
    }
}

TEST_F(IoCfgFrameTest, AChosenValueIsStoredTrimmedTheColumnRefittedAndTheEditorHidden)
{
    frame->TextWidthOf = [](const QString& text) { return 7 * static_cast<int>(text.size()); };
    Click(2, 3);
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->cbValue->isVisible());
    frame->cbValue->setCurrentIndex(1);
    emit frame->cbValue->activated(1);
    EXPECT_EQ(source->stored, std::vector<std::string>{"long value"});
    // "long value": 10 * 7 + 14, unless the editor needs more for its
    // choices.
    EXPECT_GE(frame->Grid->columnWidth(2), 84);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->cbValue->isVisible());

    // The value already shown is stored again.
    Click(2, 3);
    QCoreApplication::processEvents();
    emit frame->cbValue->activated(frame->cbValue->currentIndex());
    EXPECT_EQ(source->stored.size(), 2u);
}

TEST_F(IoCfgFrameTest, ScrollingOrARebuildClosesTheEditorAndARebuildForgetsTheCell)
{
    frame->resize(200, 70);
    QCoreApplication::processEvents();
    Click(1, 2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->cbValue->isVisible());
    ASSERT_GT(frame->Grid->verticalScrollBar()->maximum(), 0);
    frame->Grid->verticalScrollBar()->setValue(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->cbValue->isVisible());

    frame->Grid->verticalScrollBar()->setValue(0);
    Click(2, 3);
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->cbValue->isVisible());
    EXPECT_EQ(frame->CurrentRow(), 3);
    frame->Rebuild();
    EXPECT_EQ(frame->CurrentRow(), 1);
    EXPECT_EQ(frame->SelRow, 1);
    // A change event that arrives before the editor is hidden reaches no cell.
    emit frame->cbValue->activated(1);
    EXPECT_TRUE(source->stored.empty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->cbValue->isVisible());
}

TEST_F(IoCfgFrameTest, ColumnWidthsFollowTheLongestTextTheLockAndTheMinimum)
{
    frame->TextWidthOf = [](const QString& text) { return 7 * static_cast<int>(text.size()); };
    frame->AdjustColWidths();
    const int lock = frame->bmpLock.width();
    ASSERT_EQ(lock, 11);
    // Column 0: three letters + 14, no minimum. Column 1: "long" without its
    // mark, + 14, + the lock + 16. Columns 2 and 3: short texts, the minimum
    // of 50 ("?" is measured as it is). Columns 1 and 2 hold cells that open
    // the editor, which may need more for its choices.
    EXPECT_EQ(frame->Grid->columnWidth(0), 3 * 7 + 14);
    EXPECT_GE(frame->Grid->columnWidth(1), 4 * 7 + 14 + lock + 16);
    EXPECT_GE(frame->Grid->columnWidth(2), 50);
    EXPECT_EQ(frame->Grid->columnWidth(3), 50);
}

TEST_F(IoCfgFrameTest, CellsArePaintedInTheirColours)
{
    const QImage image = frame->grab().toImage();
    struct Case {
        int col, row;
        QColor colour;
        const char* what;
    };
    // Row 1 is the current row after a rebuild.
    const Case cases[] = {
        {1, 1, QColor(255, 230, 230), "locked, current row"},
        {1, 3, QColor(255, 245, 245), "locked, other row"},
        {2, 1, QColor(220, 220, 220), "hidden"},
        {3, 3, QColor(220, 220, 220), "hidden, other row"},
        {3, 1, QColor(205, 217, 250), "starred, current row"},
        {1, 2, QColor(Qt::white), "option, other row"},
        {0, 1, QColor(240, 240, 255), "pin name, current row"},
        {0, 2, QColor(240, 240, 240), "pin name, other row"},
        {2, 0, QColor(240, 240, 240), "title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = frame->CellRect(c.col, c.row);
        EXPECT_EQ(Pixel(image, r.topLeft() + QPoint(1, 2)), c.colour);
        if (c.col > 0 && c.row > 0) {
            EXPECT_EQ(Pixel(image, QPoint(r.right(), r.center().y())), QColor(192, 192, 192)) << "right edge";
        }
    }
    // Raised edges of the fixed cells: light top-left, dark bottom-right.
    const QRect pin = frame->CellRect(0, 2);
    EXPECT_EQ(Pixel(image, QPoint(pin.left(), pin.center().y())), QColor(Qt::white));
    EXPECT_EQ(Pixel(image, QPoint(pin.right(), pin.center().y())), QColor(128, 128, 128));
    // The lock: its transparent corner shows the cell, its body is drawn.
    const QRect locked = frame->CellRect(1, 1);
    EXPECT_EQ(Pixel(image, locked.topLeft() + QPoint(2, 4)), QColor(255, 230, 230));
    EXPECT_NE(Pixel(image, locked.topLeft() + QPoint(2 + 2, 4 + 8)), QColor(255, 230, 230));
    // A hidden option shows no text: the whole inside is grey.
    const QRect hidden = frame->CellRect(2, 1);
    for (int x = hidden.left(); x < hidden.right(); ++x)
        for (int y = hidden.top(); y < hidden.bottom(); ++y)
            ASSERT_EQ(Pixel(image, QPoint(x, y)), QColor(220, 220, 220)) << x << "," << y;
}

// Dark pixels inside a cell: bold text has more than the same text regular.
int DarkPixels(const QImage& image, const QRect& r)
{
    int n = 0;
    for (int x = r.left() + 1; x < r.right(); ++x)
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

TEST_F(IoCfgFrameTest, TheSelectedCellsTitleAndPinNameAreBold)
{
    // An option cell: its column title is bold, the other titles are not.
    Click(2, 2);
    QCoreApplication::processEvents();
    QImage image = frame->grab().toImage();
    EXPECT_GT(DarkPixels(image, frame->CellRect(2, 0)), DarkPixels(image, frame->CellRect(1, 0)));
    EXPECT_EQ(DarkPixels(image, frame->CellRect(1, 0)), DarkPixels(image, frame->CellRect(3, 0)));
    const int boldPin = DarkPixels(image, frame->CellRect(0, 2));

    // A pin-name cell: only it is bold, no title is.
    Click(0, 3);
    QCoreApplication::processEvents();
    image = frame->grab().toImage();
    EXPECT_EQ(DarkPixels(image, frame->CellRect(2, 0)), DarkPixels(image, frame->CellRect(1, 0)));
    EXPECT_LT(DarkPixels(image, frame->CellRect(0, 2)), boldPin);
}

TEST_F(IoCfgFrameTest, WithoutASourceNothingIsShown)
{
    frame->SetSource(nullptr); // the current mode source, which is none here
    frame->Rebuild();
    EXPECT_EQ(frame->Grid->model()->rowCount(), 0);
    EXPECT_EQ(frame->Grid->model()->columnCount(), 0);
}

} // namespace
