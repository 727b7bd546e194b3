#pragma once

#include "records/chat_message.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QList>
#include <QString>

#include <optional>

// Which entries the message menu offers, decided from plain facts so that every rule can be
// checked on its own. The entries come back without click callbacks; the menu fills them in.
class KIMUIKitMessageTooltipRules {
public:
    KIMUIKitMessageTooltipRules() = delete;

    static constexpr int kOwnerRole = 400;
    static constexpr int kAdminRole = 300;
    static constexpr int kFailedStatus = 3;
    static constexpr qint64 kRevokeLimitSecs = 120;
    static constexpr qint64 kMuteSeconds = 315360000;

    static inline const QString kCopy = QStringLiteral("copyMessage");
    static inline const QString kForward = QStringLiteral("forwardMessage");
    static inline const QString kReply = QStringLiteral("replyMessage");
    static inline const QString kMultiSelect = QStringLiteral("multiSelect");
    static inline const QString kDelete = QStringLiteral("delete");
    static inline const QString kMute = QStringLiteral("muteUser");
    static inline const QString kKick = QStringLiteral("kickUser");
    static inline const QString kTranslate = QStringLiteral("translate");
    static inline const QString kRevoke = QStringLiteral("revoke");

    // Everything the item list depends on.
    struct Facts {
        ChatMessage message;
        bool isDesktop = true;
        bool hasLocalFile = false;           // hasFile() when the menu opened
        bool canManageGroupMembers = false;  // canManageGroupMembers()
        std::optional<QString> targetUserID;
        std::optional<qint64> targetMuteUntil;  // seconds; absent or 0: not muted
        bool isVoteMessage = false;
        bool mentionOnReply = false;  // the chat's mention-on-reply decision for the message
        bool adminCanRecall = false;  // isAdminCanRecall()
        qint64 nowMs = 0;
    };

    // The built-in entries whose conditions hold, in menu order, before the switch filter.
    static QList<MessageToolTipItem> builtInItems(const Facts& facts);
    // Drops the built-in entries whose switch is off; the mute and remove entries stay.
    static QList<MessageToolTipItem> applySwitches(QList<MessageToolTipItem> items,
                                                   const ToolTipsConfig& config);

    // The sender, unless absent, empty or the signed-in user.
    static std::optional<QString> targetUserID(const ChatMessage& message, const QString& selfID);
    // The message's groupID, else the open group's, else none.
    static std::optional<QString> currentGroupID(const ChatMessage& message,
                                                 const std::optional<GroupInfo>& groupInfo);
    // Group chats only: owners, and administrators unless the group's type is "Work".
    static bool canManageGroupMembers(bool isGroupChat, std::optional<int> role,
                                      const std::optional<GroupInfo>& groupInfo);
    // Own messages less than 120 s old (now rounded up to whole seconds); false without time.
    static bool isRevocable(const ChatMessage& message, qint64 nowMs);
    static bool isAdminCanRecall(bool adminRecallByModify, std::optional<int> role);
    // An image message whose own file or one of whose downloaded variants exists on disk.
    static bool hasFile(const ChatMessage& message);
    static bool isCallingMessage(const ChatMessage& message);
    static bool hasTranslation(const ChatMessage& message);
    static bool isTargetMuted(std::optional<qint64> muteUntil, qint64 nowMs);

    // Whether a menu that would show nothing closes while it is built.
    static bool isEmptyMenu(bool hasItems, bool isDesktop, bool showReactionPanel,
                            bool startExpanded, bool hasExtraView);
};
