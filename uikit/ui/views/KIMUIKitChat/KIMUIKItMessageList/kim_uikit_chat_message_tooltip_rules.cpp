/*
 * Works out from plain values which entries a message's menu offers. Some predicates are meant to
 * be answered beforehand and arrive as flags in Facts, such as file presence, member management
 * and admin recall; others are evaluated inside builtInItems(), which builds the list in display
 * order. applySwitches() then drops what the configuration turns off. No function keeps state, and
 * the current time is passed in as milliseconds while message and mute times are compared in
 * seconds.
 */
#include "kim_uikit_chat_message_tooltip_rules.h"

#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QFileInfo>

namespace {

using Rules = KIMUIKitMessageTooltipRules;

MessageToolTipItem item(const QString& id, const QString& label, const QString& icon) {
    return MessageToolTipItem{label, id, icon, {}};
}

bool existingFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// A started second counts as a whole one: 5000 ms gives 5, 5001 ms gives 6.
qint64 nowSecsRoundedUp(qint64 nowMs) {
    return nowMs / 1000 + (nowMs % 1000 > 0 ? 1 : 0);
}

}  // namespace

std::optional<QString> KIMUIKitMessageTooltipRules::targetUserID(const ChatMessage& message,
                                                                 const QString& selfID) {
    if (message.sender.isEmpty() || message.sender == selfID) return std::nullopt;
    return message.sender;
}

std::optional<QString> KIMUIKitMessageTooltipRules::currentGroupID(
    const ChatMessage& message, const std::optional<GroupInfo>& groupInfo) {
    if (message.groupID && !message.groupID->isEmpty()) return *message.groupID;
    if (groupInfo && !groupInfo->groupID.isEmpty()) return groupInfo->groupID;
    return std::nullopt;
}

bool KIMUIKitMessageTooltipRules::canManageGroupMembers(bool isGroupChat, std::optional<int> role,
                                                        const std::optional<GroupInfo>& groupInfo) {
    // An unknown role counts as no right to manage.
    if (!isGroupChat || !role) return false;
    if (*role != kOwnerRole && *role != kAdminRole) return false;
    // This limit needs the group info; while that is absent, an administrator passes by role
    // alone.
    if (groupInfo && groupInfo->groupType == QLatin1String("Work")) return *role == kOwnerRole;
    return true;
}

bool KIMUIKitMessageTooltipRules::isRevocable(const ChatMessage& message, qint64 nowMs) {
    if (!message.timestamp) return false;
    // With a timestamp of 1000, a clock of 1119000 ms gives an age of 119 and passes, while
    // 1119001 ms rounds up to 1120, gives 120 and fails.
    if (nowSecsRoundedUp(nowMs) - *message.timestamp >= kRevokeLimitSecs) return false;
    // A message that doesn't say whose it is counts as the user's own.
    return message.isSelf.value_or(true);
}

// Looks at neither age nor sender, so in builtInItems() it keeps the revoke entry for messages
// that isRevocable() turns down.
bool KIMUIKitMessageTooltipRules::isAdminCanRecall(bool adminRecallByModify,
                                                   std::optional<int> role) {
    return adminRecallByModify && role && (*role == kOwnerRole || *role == kAdminRole);
}

// Queries the disk for each candidate path until one exists, which is why builtInItems() takes the
// answer as a flag instead of calling this.
bool KIMUIKitMessageTooltipRules::hasFile(const ChatMessage& message) {
    if (message.elemType != static_cast<int>(ElemType::kImage) || !message.imageElem) return false;
    if (existingFile(message.imageElem->path)) return true;
    for (const ImageVariant& variant : message.imageElem->imageList)
        if (variant.localUrl && existingFile(*variant.localUrl)) return true;
    return false;
}

bool KIMUIKitMessageTooltipRules::isCallingMessage(const ChatMessage& message) {
    return message.customElem && !message.customElem->data.isEmpty() &&
           MessageUtils::isCallingData(message.customElem->data);
}

bool KIMUIKitMessageTooltipRules::hasTranslation(const ChatMessage& message) {
    if (message.localCustomData.isEmpty()) return false;
    const auto model = LocalCustomDataModel::fromText(message.localCustomData);
    // Text that doesn't parse, or an empty translation, counts as none, so the translate entry
    // stays on offer.
    return model && model->translatedText && !model->translatedText->isEmpty();
}

bool KIMUIKitMessageTooltipRules::isTargetMuted(std::optional<qint64> muteUntil, qint64 nowMs) {
    // The current time is cut to whole seconds: a mute until 100 still holds at 99999 ms and has
    // ended at 100000 ms.
    return muteUntil.value_or(0) > nowMs / 1000;
}

QList<MessageToolTipItem> KIMUIKitMessageTooltipRules::builtInItems(const Facts& facts) {
    const ChatMessage& m = facts.message;
    const bool calling = isCallingMessage(m);
    QList<MessageToolTipItem> items;
    const bool isText = m.elemType == static_cast<int>(ElemType::kText);
    const bool isImage = m.elemType == static_cast<int>(ElemType::kImage);
    // Text can be copied on any platform, an image only on desktop and only with a local file.
    if (isText || (facts.isDesktop && isImage && facts.hasLocalFile))
        items.append(
            item(kCopy, QStringLiteral("复制"), QStringLiteral("images/copy_message.png")));
    if (!calling && !facts.isVoteMessage)
        items.append(
            item(kForward, QStringLiteral("转发"), QStringLiteral("images/forward_message.png")));
    if (!calling)
        items.append(item(kReply,
                          facts.mentionOnReply ? QStringLiteral("回复") : QStringLiteral("引用"),
                          QStringLiteral("images/reply_message.png")));
    // Multi-select and delete carry no condition, so the list is never empty before
    // applySwitches().
    items.append(
        item(kMultiSelect, QStringLiteral("多选"), QStringLiteral("images/multi_message.png")));
    items.append(
        item(kDelete, QStringLiteral("删除"), QStringLiteral("images/delete_message.png")));
    if (facts.canManageGroupMembers && facts.targetUserID) {
        const bool muted = isTargetMuted(facts.targetMuteUntil, facts.nowMs);
        items.append(item(
            kMute, muted ? QStringLiteral("解禁该用户") : QStringLiteral("禁言该用户"),
            muted ? QStringLiteral("images/mic_on.png") : QStringLiteral("images/mic_off.png")));
        items.append(
            item(kKick, QStringLiteral("移除群用户"), QStringLiteral("images/delete.png")));
    }
    if (!hasTranslation(m))
        items.append(
            item(kTranslate, QStringLiteral("翻译"), QStringLiteral("images/translate.png")));
    // The failed status rules out both ways to revoke, the user's own and the administrator's.
    if ((isRevocable(m, facts.nowMs) || facts.adminCanRecall) && m.status != kFailedStatus)
        items.append(
            item(kRevoke, QStringLiteral("撤回"), QStringLiteral("images/revoke_message.png")));
    return items;
}

QList<MessageToolTipItem> KIMUIKitMessageTooltipRules::applySwitches(
    QList<MessageToolTipItem> items, const ToolTipsConfig& config) {
    const auto off = [&](const QString& id) {
        if (id == kCopy) return !config.showCopyItem;
        if (id == kForward) return !config.showForwardItem;
        if (id == kReply) return !config.showReplyItem;
        if (id == kDelete) return !config.showDeleteItem;
        if (id == kMultiSelect) return !config.showMultiSelectItem;
        if (id == kRevoke) return !config.showRevokeItem;
        if (id == kTranslate) return !config.showTranslateItem;
        // Ids without a switch, such as mute and remove, end up here and are kept.
        return false;
    };
    items.removeIf([&](const MessageToolTipItem& entry) { return off(entry.id); });
    return items;
}

bool KIMUIKitMessageTooltipRules::isEmptyMenu(bool hasItems, bool isDesktop, bool showReactionPanel,
                                              bool startExpanded, bool hasExtraView) {
    if (hasItems) return false;
    // On desktop the reaction panel counts as content only if it starts expanded; elsewhere being
    // enabled is enough.
    const bool panelShown = showReactionPanel && (!isDesktop || startExpanded);
    if (panelShown) return false;
    // An extra view keeps an otherwise empty menu open only off desktop.
    return isDesktop || !hasExtraView;
}
