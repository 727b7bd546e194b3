#pragma once

#include "records/chat_message.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_element_painter.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>

class KUIChatSeparateViewModel;
class QPainter;
class QWidget;

// The reactions under a message: one pill per emoji (the emoji, a thin line, the reacting users'
// names on one line, "...共n人" when not all fit), flowing 8 px apart, 12 px between lines and
// 12 px below the content. Painted inside the bubble of the element that carries it.
class KIMUIKitMessageReactionShowPanel {
public:
    static constexpr int kTopGap = 12;
    static constexpr int kSpacing = 8;
    static constexpr int kRunSpacing = 12;
    static constexpr int kPillHeight = 24;
    static constexpr int kPillPaddingX = 10;
    static constexpr int kTextPx = 12;
    static constexpr int kNameSpacing = 8;

    // One laid-out pill.
    struct Pill {
        int codePoint = 0;
        QStringList userIDs;
        QRectF rect;
        QRectF emojiRect;
        QList<std::pair<QString, QRectF>> names;  // user ID and where the name is drawn
        QString overflowText;                     // "" when every name shows
        QRectF overflowRect;
    };

    // The members that names and avatars come from: the group's member list in a group chat,
    // else the signed-in user and the peer.
    static QList<GroupMemberInfo> members(const KUIChatSeparateViewModel* model);
    // A member's remark, else name card, else nick name, else ID; without a record the name
    // cache's text, else the ID.
    static QString displayName(const QString& userID, const QList<GroupMemberInfo>& members,
                               const QHash<QString, QString>& nameCache);
    static QString overflowText(int count) {
        return QStringLiteral("...共") + QString::number(count) + QStringLiteral("人");
    }

    // The pills for a width (relative to the panel's top left, the 12 px gap included); empty
    // when the message has no reactions.
    static QList<Pill> layout(const ChatMessage& message, int maxWidth,
                              const QList<GroupMemberInfo>& members,
                              const QHash<QString, QString>& nameCache);
    static QSize sizeFor(const ChatMessage& message, int maxWidth,
                         const KIMUIKitElementContext& context);
    static void paint(QPainter* painter, const QPointF& origin, const ChatMessage& message,
                      int maxWidth, const KIMUIKitElementContext& context);
    // "reaction:<code>", "reactionUser:<userID>", "reactionMore:<code>" or "".
    static QString hitTest(const ChatMessage& message, const QPointF& origin, int maxWidth,
                           const QPointF& pos, const KIMUIKitElementContext& context);
    // Runs a part: toggles the own reaction, opens the user's card or the detail sheet.
    static void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                        const KIMUIKitElementContext& context);
};
