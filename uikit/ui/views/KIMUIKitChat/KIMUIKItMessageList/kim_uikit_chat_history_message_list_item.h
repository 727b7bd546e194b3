#pragma once

#include "records/chat_message.h"
#include "theme/kui_theme.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_element.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KUIChatGlobalModel;
class KUIChatSeparateViewModel;
class KUISelfInfoViewModel;
class ListAvatarPainter;
class QPainter;

// What every row of one list shares while it is laid out and painted.
struct KIMUIKitRowEnvironment {
    KUITheme theme;
    QFont font;  // the application font (scaled)
    double textScale = 1.0;
    bool isDesktop = true;
    bool isGroupChat = false;
    bool isMultiSelect = false;
    bool showReactions = true;
    int screenWidth = 1280;
    KIMUIKitChatConfig chatConfig;
    const MessageItemBuilder* messageItemBuilder = nullptr;
    KUIChatSeparateViewModel* model = nullptr;
    KUIChatGlobalModel* globalModel = nullptr;
    KUISelfInfoViewModel* selfInfo = nullptr;
    QWidget* viewport = nullptr;
    std::function<void(const ChatMessage&)> jumpToMessage;
    std::function<void(const ChatMessage&)> jumpToMessageStart;
    // Where a row's content sends its repaint and relayout requests (a picture that loaded, a
    // text that resolved), by the row's key; none: the requests go nowhere.
    std::function<void(const QString& rowKey, bool relayout)> rowChanged;
};

// Where the content of one row sends its repaint and relayout requests: made once per layout and
// shared by every context of the row, so a frame's paint copies a pointer, not the callback.
struct KIMUIKitRowRequests {
    std::function<void(const QString& rowKey, bool relayout)> rowChanged;
    QString rowKey;
};

// One row of the chat's history, without a widget: which kind of row a message gets, its layout
// (cached by the list until width, text scale or content change) and its painting. Kinds: the
// time divider, the unread divider, group tips, the recall notice, and the ordinary row with
// avatar, name, bubble and status column.
class KIMUIKitHistoryMessageListItem {
public:
    enum class Kind { timeDivider, unreadDivider, groupTips, recall, bubble };
    enum class Mark { none, failed, sentUnread, read };

    static constexpr int kAvatarSize = 40;
    static constexpr int kSidePadding = 8;
    static constexpr int kBottomPadding = 2;
    static constexpr int kAvatarGap = 13;
    static constexpr int kStatusWidth = 24;  // the 18 px mark and its 6 px margin
    static constexpr int kCheckBoxSize = 20;
    static constexpr int kReEditSeconds = 120;
    static inline const QString kReEditLink = QStringLiteral("重新编辑");

    struct Geometry {
        Kind kind = Kind::bubble;
        int height = 0;
        QRect checkBox;
        QRect avatar;
        QRect name;
        QString nameText;  // elided
        QRect bubble;
        QRect status;  // the mark's box
        Mark mark = Mark::none;
        KIMUIKitMessageElementRenderer* renderer = nullptr;
        KIMUIKitElementLayout content;
        struct Strip {
            KIMUIKitBelowBubbleRenderer* renderer = nullptr;
            KIMUIKitElementLayout layout;
            QRect rect;
        };
        QList<Strip> below;
        // dividers and notices
        QString text;
        QRect textRect;
        QString linkText;  // "重新编辑"
        QRect linkRect;
        bool isSelf = true;
        // The content takes the whole row, centred, without avatar, name or status (a renderer
        // whose isBubbleRow is false).
        bool wholeRow = false;
        // Where the content's requests go (none without a row key).
        std::shared_ptr<const KIMUIKitRowRequests> requests;
    };

    // ---- decisions ------------------------------------------------------------------------------
    static Kind kindOf(const ChatMessage& message, const KIMUIKitChatConfig& config);
    static bool isRecalled(const ChatMessage& message, const KIMUIKitChatConfig& config);
    // Text message whose cloud custom data holds a readable reply reference.
    static bool isReplyMessage(const ChatMessage& message);
    // Own side and avatar, the application's rendering direction first.
    static bool isSelfFor(const ChatMessage& message, const MessageItemBuilder* builder);
    static QString avatarUrlFor(const ChatMessage& message, const MessageItemBuilder* builder);
    static QString shownName(const ChatMessage& message, bool isSelf,
                             const KUISelfInfoViewModel* selfInfo);
    // The notice of a recalled message; `reEdit` says whether the "重新编辑" link follows.
    static QString recallNotice(const ChatMessage& message, bool isSelf,
                                const KIMUIKitChatConfig& config, qint64 nowMs, bool* reEdit);
    // Who recalled the message, without the re-edit offer ("您撤回了一条消息",
    // "管理员撤回了一条消息", the sender's name followed by "撤回了一条消息"); lists that summarise
    // a message show it.
    static QString recalledByNotice(const ChatMessage& message, bool isSelf,
                                    const KIMUIKitChatConfig& config);
    static Mark markOf(const ChatMessage& message, bool isGroupChat);
    // The renderer of a bubble row: the application's override for the kind, else the registry's.
    static KIMUIKitMessageElementRenderer* rendererOf(const ChatMessage& message,
                                                      const MessageItemBuilder* builder);

    // ---- layout and painting --------------------------------------------------------------------
    // `requests`: where the content's repaint and relayout requests go (none: nowhere).
    static KIMUIKitMessageElementContext contextFor(
        const ChatMessage& message, const KIMUIKitRowEnvironment& env, bool isSelf,
        const std::shared_ptr<const KIMUIKitRowRequests>& requests = nullptr);
    // `rowKey`: the row's key in its list, which the content's requests name.
    static Geometry layout(const ChatMessage& message, const KIMUIKitRowEnvironment& env, int width,
                           const QString& rowKey = QString());
    // Paints the row with its top-left at `origin`.
    static void paint(
        QPainter* painter, const QPoint& origin, const ChatMessage& message,
        const Geometry& geometry, const KIMUIKitRowEnvironment& env, bool isChecked,
        bool isHighlighted,
        const std::function<void(QPainter*, const QRect&, const QString& faceUrl)>& paintAvatar);
    // A value that changes whenever the message changes in a way its row shows.
    static size_t contentHash(const ChatMessage& message);
};
