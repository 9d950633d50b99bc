#pragma once
// The recent-files list of the Brisk edition: the projects opened or saved
// last, most recent first, as numbered items of a menu, kept in the registry
// store between runs.
//
// Registry place: HKEY_CURRENT_USER\Software\<CompanyKey>\Q7Brisk\History
// Lists\ReOpen with "Count" (integer) and "item0", "item1" ... (text).
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "base/ansistr.h"

class QAction;
class QMenu;

class TReopenMan : public QObject {
    Q_OBJECT
public:
    using TOpenEvent = std::function<void(const UnicodeString& path)>;

    static constexpr const char* ReopenSection = "Q7Brisk";
    static constexpr const char* HistoryKey = "History Lists\\ReOpen";

    // The menu items are made as children of owner and appended to parent.
    TReopenMan(QObject* owner, QMenu* parent, int maxCount, TOpenEvent onOpen);
    ~TReopenMan() override;

    // Moves the path to the top (no duplicates, letter case ignored), drops
    // entries beyond the maximum, rebuilds the menu and saves. An empty path
    // is ignored.
    void Add(const UnicodeString& path);
    // One item per entry with a path, numbered "&1 " ... in hexadecimal over
    // the listed entries; enabled only while its file exists.
    void UpdateMenu();
    void ClearMenu();
    void MenuItemClick(QAction* item);
    // Only the first maxCount entries are written, and "Count" says how many
    // were, so a list read with more entries does not come back with empty
    // ones.
    void SaveToRegistry();
    // Every stored entry, even beyond the maximum (the next Add trims them).
    void LoadFromRegistry();
    // Letter case ignored; -1 when absent.
    int IndexOf(const UnicodeString& path) const;

    const std::vector<UnicodeString>& Paths() const { return paths_; }
    QMenu* ParentMenu() const { return parent_; }

    TOpenEvent OnOpen;

private:
    QObject* owner_;
    QPointer<QMenu> parent_;
    int maxCount_;
    std::vector<UnicodeString> paths_;
    std::vector<QPointer<QAction>> items_;
};
