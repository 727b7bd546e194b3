/*
 * Measures and paints the rows of a search result list, choosing the painter by row kind and by
 * the phone or desktop variant. Both sizeHint and paint get an item row's layout through
 * layoutFor, which keeps it in a hash under the row's key, so painting reuses what measuring
 * computed. The connections made in the constructor keep that hash in step with the model: a reset
 * or a new text scale empties it, while changed, inserted and removed rows drop just their own
 * keys.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_delegate.h"

#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_item_wide.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_folder.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_show_all.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QAbstractItemView>
#include <QPainter>

KIMUIKitSearchResultDelegate::KIMUIKitSearchResultDelegate(KIMUIKitSearchResultModel* model,
                                                           bool desktop, QObject* parent)
    : QStyledItemDelegate(parent),
      m_model(model),
      m_desktop(desktop),
      m_avatars(new ListAvatarPainter(this)) {
    connect(model, &QAbstractItemModel::modelReset, this, [this]() { m_layouts.clear(); });
    // The rows are laid out again with the fonts of the new text scale.
    connect(&KUITextScale::instance(), &KUITextScale::changed, this, [this]() {
        // layoutFor compares only the width, so a layout made with the old fonts would still count
        // as valid. The cache must be empty before the view is told to ask for the sizes again.
        m_layouts.clear();
        emit sizeHintChanged(QModelIndex());
    });
    // The model emits this before its dataChanged signals, so the stale layouts are gone by the
    // time the view reacts to the change.
    connect(model, &KIMUIKitSearchResultModel::rowsChangedContent, this,
            &KIMUIKitSearchResultDelegate::dropLayouts);
    // A row that comes back under a key it had before may show something else now.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    if (const KIMUIKitSearchRow* entry = m_model->rowAt(row)) {
                        m_layouts.remove(entry->key);
                    }
                }
            });
    // The keys have to be read before the removal, since rowAt no longer finds these rows once
    // they have left the model.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    if (const KIMUIKitSearchRow* entry = m_model->rowAt(row)) {
                        m_layouts.remove(entry->key);
                    }
                }
            });
}

void KIMUIKitSearchResultDelegate::dropLayouts(const QStringList& keys) {
    for (const QString& key : keys) m_layouts.remove(key);
}

// Returns the kept layout when its width matches, otherwise computes one and stores it. A row laid
// out at 400 px and asked for at 380 px is laid out again, and the new layout replaces the old one
// under the same key. The reference points into the hash, so it must not be held across a later
// call or a dropped key. The font is not compared, so a font change needs the cache cleared.
const KIMUIKitSearchItemLayout& KIMUIKitSearchResultDelegate::layoutFor(
    const QString& key, const KIMUIKitSearchItemData& item, int width, const QFont& font) const {
    auto it = m_layouts.find(key);
    if (it == m_layouts.end() || it->width != width) {
        KIMUIKitSearchItemLayout layout = m_desktop
                                              ? KIMUIKitSearchWideItem::layout(item, width, font)
                                              : KIMUIKitSearchItem::layout(item, width, font);
        it = m_layouts.insert(key, std::move(layout));
    }
    return *it;
}

QSize KIMUIKitSearchResultDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    const KIMUIKitSearchRow* row = m_model->rowAt(index.row());
    if (!row) return {};
    // Rows are as wide as the list's viewport.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Without a view the option's own rectangle gives the width. The lower bound of 1 keeps a
    // viewport that has no width yet from passing zero or less to the layout code.
    const int width = qMax(1, view ? view->viewport()->width() : option.rect.width());
    switch (row->kind) {
        case KIMUIKitSearchRow::Kind::folderHeader:
            return {width, KIMUIKitSearchFolder::headerHeight(option.font, m_desktop)};
        case KIMUIKitSearchRow::Kind::showAll:
            return {width, KIMUIKitSearchShowALl::height(option.font, m_desktop)};
        case KIMUIKitSearchRow::Kind::folderEnd:
            return {width, KIMUIKitSearchFolder::kBottomSpace};
        case KIMUIKitSearchRow::Kind::item:
            // The height comes from the layout itself, so the row is exactly as tall as what paint
            // will draw for this width.
            return {width, layoutFor(row->key, row->item, width, option.font).height};
    }
    return {};
}

void KIMUIKitSearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const KIMUIKitSearchRow* row = m_model->rowAt(index.row());
    if (!row) return;
    // Only rows with an action show press and hover feedback; a folder header stays plain under
    // the mouse.
    const bool pressed = (option.state & QStyle::State_Sunken) && row->onClick;
    const bool hovered = (option.state & QStyle::State_MouseOver) && row->onClick;
    switch (row->kind) {
        case KIMUIKitSearchRow::Kind::folderHeader:
            painter->setFont(option.font);
            KIMUIKitSearchFolder::paintHeader(*painter, option.rect, row->text, m_theme, m_desktop);
            return;
        case KIMUIKitSearchRow::Kind::showAll:
            painter->setFont(option.font);
            KIMUIKitSearchShowALl::paint(*painter, option.rect, row->text, m_theme, m_desktop,
                                         pressed);
            return;
        // The closing space of a folder draws nothing, which leaves the list's own background
        // visible between folders.
        case KIMUIKitSearchRow::Kind::folderEnd:
            return;
        case KIMUIKitSearchRow::Kind::item: {
            // When the row is as wide as the viewport, this finds the layout that sizeHint stored
            // and computes nothing.
            const KIMUIKitSearchItemLayout& layout =
                layoutFor(row->key, row->item, option.rect.width(), option.font);
            if (m_desktop) {
                KIMUIKitSearchWideItem::paint(*painter, option.rect, row->item, layout, m_theme,
                                              *m_avatars, pressed, hovered);
            } else {
                KIMUIKitSearchItem::paint(*painter, option.rect, row->item, layout, m_theme,
                                          *m_avatars, pressed);
            }
            return;
        }
    }
}
