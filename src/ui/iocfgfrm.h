#pragma once
// The IO configuration frame: the grid of the current mode source's pins, one
// row per pin and one column per pin option, with an in-place drop-down list
// over the cell being changed. The frame only decides the look and when the
// editor opens and closes; texts, choices and the storing of a value belong
// to the mode source's cells. The edition setup docks it into Panel_IoCfg and
// installs the pin-row callback.
//
// Rows and columns are counted as the mode source counts them: row 0 holds
// the column titles (shown as the table's header, so it stays put while the
// grid scrolls) and row 1 the first pin; column 0 holds the pin names.
#include <QComboBox>
#include <QFrame>
#include <QPixmap>
#include <QRect>
#include <functional>
#include <memory>

#include "base/ansistr.h"
#include "modes/pincfg.h"

class QAction;
class QKeyEvent;
class QMenu;
class QPainter;
class QResizeEvent;
class QTableView;
class TIoCfgCell;
class TIoCfgGridModel;

// What the grid shows. The program's source is the current mode source;
// tests hand the frame one of fixed texts.
class TIoCfgSource {
public:
    virtual ~TIoCfgSource() = default;
    // False while there is nothing to show (no current mode source).
    virtual bool Present() const;
    // Columns of the grid (the mode's columns) and rows (pins + 1).
    virtual int ColCount() const;
    virtual int RowCount() const;
    // The cell at a grid position; null when there is none.
    virtual TIoCfgCell* GetCell(int col, int row) const;
    virtual AnsiString GetText(const TIoCfgCell& cell) const;
    // Empties the list first; returns the index of the current choice.
    virtual int GetChoices(const TIoCfgCell& cell, TStrings& list) const;
    virtual void SetValue(const TIoCfgCell& cell, const AnsiString& text) const;
};

// The in-place editor: a drop-down list that reports when its list closes.
class TIoCfgValueBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override;
    std::function<void()> OnCloseUp;
};

class TIoCfgFrame : public QFrame {
    Q_OBJECT
public:
    explicit TIoCfgFrame(QWidget* parent = nullptr);
    ~TIoCfgFrame() override;

    // The last selected grid cell (both 0 at creation).
    int SelCol = 0;
    int SelRow = 0;
    // The cell the editor changes and its rectangle in grid coordinates.
    TIoCfgCell* EditCell = nullptr;
    QRect EditRect;
    // Called with SelRow on every click in the grid (1 for the first pin).
    std::function<void(int row)> OnPinSelect;

    QTableView* Grid = nullptr;
    TIoCfgValueBox* cbValue = nullptr;
    // Lock marks of the customer and the Brisk edition.
    QPixmap bmpLock;
    QPixmap bmpLock2;

    // Hides the editor (posted), takes the counts from the source again, makes
    // the first pin the current row and fits the columns. The play mode is
    // not needed; the source is.
    void Rebuild(int playMode = 0);
    void HideEditor();
    void AdjustColWidths();

    // The source the grid reads; the current mode source unless replaced.
    void SetSource(std::shared_ptr<TIoCfgSource> source);
    TIoCfgSource& Source() const { return *source_; }
    // Width of a text in the grid's cell font; tests may give their own
    // measure.
    std::function<int(const QString& text)> TextWidthOf;
    // The grid's current row (the pin row the colours mark).
    int CurrentRow() const;
    // The cell font: the frame's face at 10 points.
    QFont CellFont(bool bold = false) const;
    // The cell's text as the grid shows it: a missing cell is one blank.
    AnsiString CellText(int col, int row) const;
    // The frame's rectangle of a grid cell (for a header cell, of the title).
    QRect CellRect(int col, int row) const;

    // Paints one grid cell: an option cell, or a title or pin-name cell.
    void GridDrawCell(QPainter* painter, const QRect& rect, int col, int row);
    void DrawFixedCell(QPainter* painter, const QRect& rect, int col, int row);

    // Events of the grid, as the grid reports them.
    void GridSelectCell(int col, int row);
    void GridClick();
    void GridTopLeftChanged();
    void GridMouseMove(const QPoint& viewportPos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void cbValueChange();
    void cbValueCloseUp();

    // The keyboard's way to a cell's editor (Enter, Space or F2 on the
    // current cell, and the customer edition's popup item): what a click on
    // it does, with the editor's list dropped down.
    void EditCurrentCell();
    bool GridKeyDown(const QKeyEvent* key);
    // Whether a click on the cell opens the editor.
    bool CellOpensEditor(int col, int row) const;
    // The grid's height in the frame: every row, or as many whole rows as fit.
    void FitGridHeight();
    // The popup of the customer edition; null in the Brisk edition.
    QMenu* popIoCfg = nullptr;
    QAction* miEditOption = nullptr;
    QAction* miSelectPin = nullptr;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool editorFromKeys_ = false;
    void ShowEditor();
    int MeasureText(const QString& text) const;
    // Width the editor needs to show the widest of the choices whole.
    int EditorWidthFor(const TStrings& choices) const;
    std::shared_ptr<TIoCfgSource> source_;
    TIoCfgGridModel* model_ = nullptr;
};

extern TIoCfgFrame* IoCfgFrame;
