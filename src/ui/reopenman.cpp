#include "ui/reopenman.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>
#include <cstdio>

#include "base/regsettings.h"
#include "base/textutil.h"

namespace {

UnicodeString HistorySection()
{
    return UnicodeString(TReopenMan::ReopenSection) + "\\" + TReopenMan::HistoryKey;
}

UnicodeString ItemName(int n)
{
    char name[24];
    std::snprintf(name, sizeof name, "item%d", n);
    return name;
}

// The list is only ever written with a handful of entries; a damaged "Count"
// must not make the start-up read for ever.
constexpr int kMaxStoredCount = 1024;

} // namespace

TReopenMan::TReopenMan(QObject* owner, QMenu* parent, int maxCount, TOpenEvent onOpen)
    : QObject(owner), OnOpen(std::move(onOpen)), owner_(owner), parent_(parent), maxCount_(maxCount)
{
}

TReopenMan::~TReopenMan() { ClearMenu(); }

int TReopenMan::IndexOf(const UnicodeString& path) const
{
    for (size_t i = 0; i < paths_.size(); ++i)
        if (textutil::SameText(paths_[i], path))
            return static_cast<int>(i);
    return -1;
}

void TReopenMan::Add(const UnicodeString& added)
{
    // The text may be one of our own entries (a click on an item opens it),
    // which the moving below would pull from under it.
    const UnicodeString path = added;
    if (path.empty())
        return;
    const int old = IndexOf(path);
    if (old >= 0)
        paths_.erase(paths_.begin() + old);
    paths_.insert(paths_.begin(), path);
    while (static_cast<int>(paths_.size()) > maxCount_)
        paths_.pop_back();
    UpdateMenu();
    SaveToRegistry();
}

void TReopenMan::ClearMenu()
{
    for (const QPointer<QAction>& item : items_) {
        if (!item)
            continue;
        if (parent_)
            parent_->removeAction(item);
        delete item.data();
    }
    items_.clear();
}

void TReopenMan::UpdateMenu()
{
    ClearMenu();
    if (!parent_)
        return;
    int number = 0;
    for (size_t i = 0; i < paths_.size(); ++i) {
        const UnicodeString& path = paths_[i];
        if (path.empty())
            continue;
        ++number;
        // An "&" of the path is shown as it is, not taken as the accelerator.
        const QString shown = QString::fromStdString(path).replace('&', "&&");
        auto* item = new QAction(QString("&%1 ").arg(number, 0, 16).toUpper() + shown, owner_);
        item->setEnabled(QFileInfo(QString::fromStdString(path)).isFile());
        item->setData(static_cast<int>(i));
        connect(item, &QAction::triggered, this, [this, item] { MenuItemClick(item); });
        parent_->addAction(item);
        items_.emplace_back(item);
    }
    parent_->menuAction()->setEnabled(!parent_->actions().isEmpty());
}

void TReopenMan::MenuItemClick(QAction* item)
{
    if (!OnOpen || !item)
        return;
    const int index = item->data().toInt();
    // A copy: opening adds the path to this list again.
    if (index >= 0 && index < static_cast<int>(paths_.size()))
        OnOpen(UnicodeString(paths_[index]));
}

void TReopenMan::SaveToRegistry()
{
    RegEraseAppSection(ReopenSection, HistoryKey);
    const int count = std::min(static_cast<int>(paths_.size()), maxCount_);
    const UnicodeString section = HistorySection();
    RegWriteAppInt(section, "Count", count);
    for (int n = 0; n < count; ++n)
        RegWriteAppString(section, ItemName(n), paths_[n]);
}

void TReopenMan::LoadFromRegistry()
{
    paths_.clear();
    const UnicodeString section = HistorySection();
    const int count = std::min(RegReadAppInt(section, "Count", 0), kMaxStoredCount);
    for (int n = 0; n < count; ++n) {
        const UnicodeString path = RegReadAppString(section, ItemName(n), UnicodeString());
        if (IndexOf(path) < 0)
            paths_.push_back(path);
    }
}
