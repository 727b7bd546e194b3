#pragma once

#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_item.h"

#include <QHash>
#include <QStyledItemDelegate>

class KIMUIKitSearchResultModel;
class ListAvatarPainter;

// Paints the rows of a search result list with the search views' painters (folder header,
// result row in its phone or desktop variant, show-all row, folder space). A result row's layout
// is computed once per width and kept under the row's key until its content or the width
// changes.
class KIMUIKitSearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    KIMUIKitSearchResultDelegate(KIMUIKitSearchResultModel* model, bool desktop,
                                 QObject* parent = nullptr);

    void setTheme(const KUITheme& theme) { m_theme = theme; }
    ListAvatarPainter* avatars() const { return m_avatars; }
    // Rows laid out and kept (for tests and diagnostics).
    int cachedLayoutCount() const { return int(m_layouts.size()); }
    void dropLayouts(const QStringList& keys);
    void dropAllLayouts() { m_layouts.clear(); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const KIMUIKitSearchItemLayout& layoutFor(const QString& key,
                                              const KIMUIKitSearchItemData& item, int width,
                                              const QFont& font) const;

    KIMUIKitSearchResultModel* m_model;
    bool m_desktop;
    KUITheme m_theme;
    ListAvatarPainter* m_avatars;
    mutable QHash<QString, KIMUIKitSearchItemLayout> m_layouts;
};
