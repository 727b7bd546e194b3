/*
 * Paints the rows of a conversation list and keeps each row's finished layout, keyed by
 * conversation ID, so that a repaint need not lay out text again. Painting asks the list for the
 * row's parameters, theme and swipe offset, reuses or rebuilds the layout, then draws it. An
 * invalidated layout is set aside and handed to the next layout of the same conversation as its
 * predecessor.
 */
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_delegate.h"

#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"

#include <QPainter>

KIMUIKitConversationDelegate::KIMUIKitConversationDelegate(KIMUIKitConversation* list,
                                                           ListAvatarPainter* avatars)
    : QStyledItemDelegate(list), m_list(list), m_avatars(avatars) {
    // The rows are laid out again with the fonts of the new text scale.
    connect(&KUITextScale::instance(), &KUITextScale::changed, this, [this]() {
        // The cache is emptied before the size change is announced, so no row is drawn with a
        // layout in the old fonts.
        invalidateAll();
        emit sizeHintChanged(QModelIndex());
    });
}

QSize KIMUIKitConversationDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    Q_UNUSED(index);
    return {option.rect.width(),
            KIMUIKitConversationItem::rowHeight(m_list->isDesktop(), option.font)};
}

void KIMUIKitConversationDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    const auto* model = m_list->listModel();
    const int row = index.row();
    const QString id = model->conversationIDAt(row);
    const ChatConversation conversation = model->conversationAt(row);
    const KIMUIKitConversationItem item(m_list->itemParams(conversation));
    const KUITheme& theme = m_list->theme();
    const bool desktop = m_list->isDesktop();

    // A swiped phone row slides left by the part of its action pane that shows.
    QRect rowRect = option.rect;
    // Only the position moves, not the size, so a swipe keeps using the cached layout: at offset
    // 80 a 400 px row at x 0 covers -80 to 320.
    if (const int offset = m_list->swipeOffset(id); offset != 0) rowRect.translate(-offset, 0);

    // A relative time moves on with the clock, not with the conversation.
    auto it = m_layouts.find(id);
    const QString timeText = item.timeText().value_or(QString());
    // Only size and time text are compared here; any other change to a row shows only after
    // invalidate() or invalidateAll().
    if (it == m_layouts.end() || it->row.size() != rowRect.size() || it->timeText != timeText) {
        const auto forgotten = m_forgotten.constFind(id);
        const KIMUIKitConversationItem::Layout* previous = it != m_layouts.end() ? &*it
                                                           : forgotten != m_forgotten.constEnd()
                                                               ? &*forgotten
                                                               : nullptr;
        KIMUIKitConversationItem::Layout fresh =
            item.layout(QRect(QPoint(0, 0), rowRect.size()), desktop, theme,
                        m_list->vipInfo(item.params().groupID), option.font, previous, timeText);
        // The previous layout is passed as a pointer into one of the two caches, so neither may
        // change until the new layout is built.
        if (forgotten != m_forgotten.constEnd()) m_forgotten.erase(forgotten);
        it = m_layouts.insert(id, std::move(fresh));
    }
    painter->save();
    painter->translate(rowRect.topLeft());
    KIMUIKitConversationItem::paint(*painter, *it, item.params(), theme,
                                    m_list->surfaceColor(conversation), *m_avatars, m_glowValue);
    painter->restore();

    if (it->titleStyle.glow)
        Q_EMIT const_cast<KIMUIKitConversationDelegate*>(this)->glowingRowPainted();
    // Emitted at every paint of the last row, so the receiver must cope with repeats.
    if (row == model->rowCount() - 1) {
        Q_EMIT const_cast<KIMUIKitConversationDelegate*>(this)->lastRowPainted();
    }
}

void KIMUIKitConversationDelegate::invalidate(const QString& conversationID) {
    auto it = m_layouts.find(conversationID);
    if (it == m_layouts.end()) return;
    // A second call before the next paint returns above and keeps the layout already set aside.
    m_forgotten.insert(conversationID, std::move(*it));
    m_layouts.erase(it);
}

void KIMUIKitConversationDelegate::invalidateAll() {
    m_layouts.clear();
    m_forgotten.clear();
}

const KIMUIKitConversationItem::Layout* KIMUIKitConversationDelegate::cachedLayout(
    const QString& conversationID) const {
    // The pointer leads into the cache: don't keep it past a repaint or an invalidation.
    const auto it = m_layouts.constFind(conversationID);
    return it == m_layouts.constEnd() ? nullptr : &*it;
}
