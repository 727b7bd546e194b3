#pragma once

#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_item.h"

#include <QHash>
#include <QStyledItemDelegate>

class KIMUIKitConversation;
class ListAvatarPainter;

// Paints the rows of a conversation list. Each row's layout (boxes, cut title, time text, second
// line) is kept until the row changes, the width changes or the theme changes, so a repaint of
// the visible rows only draws.
class KIMUIKitConversationDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    KIMUIKitConversationDelegate(KIMUIKitConversation* list, ListAvatarPainter* avatars);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Forgets one row's layout, or all of them.
    void invalidate(const QString& conversationID);
    void invalidateAll();
    // The kept layout of a row (nullptr when none is kept), for tests.
    const KIMUIKitConversationItem::Layout* cachedLayout(const QString& conversationID) const;

    // The sweep position of glowing titles, -1 to 2.
    void setGlowValue(qreal value) { m_glowValue = value; }

Q_SIGNALS:
    // The last row was drawn (the list may load the next page).
    void lastRowPainted();
    // A row with a glowing title was drawn: the list keeps the sweep running.
    void glowingRowPainted();

private:
    KIMUIKitConversation* m_list;
    ListAvatarPainter* m_avatars;
    mutable QHash<QString, KIMUIKitConversationItem::Layout> m_layouts;
    // Forgotten layouts of single rows until they are drawn again: what they measured is kept
    // where it still holds.
    mutable QHash<QString, KIMUIKitConversationItem::Layout> m_forgotten;
    qreal m_glowValue = -1;
};
