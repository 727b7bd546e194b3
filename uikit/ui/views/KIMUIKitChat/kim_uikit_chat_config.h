#pragma once

#include "records/chat_message.h"
#include "records/user_records.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KIMUIKitMessageElementRenderer;
class QWidget;

// What the application decides about one chat. The kit never changes these records; the
// application hands new ones to the chat screen when it rebuilds it. Builders that make widgets
// return a QWidget the caller takes over (nullptr: use the kit's own), so this header needs no
// widget module.

// How text and reply messages show links.
enum class UrlPreviewType {
    none,                     // text with emoji and special spans, no link detection
    onlyHyperlink,            // links shown and opened on tap
    previewCardAndHyperlink,  // links, plus the stored preview card of the first one
};

// The group types whose read receipts the chat asks for ("Work", "Public", "Meeting").
enum class GroupReceiptAllowType {
    work,
    public_,  // "public" is a C++ keyword
    meeting,
};

// The receipt type of a group type text; nullopt for any other type.
std::optional<GroupReceiptAllowType> groupReceiptAllowTypeFromGroupType(const QString& groupType);

// One sticker of a sticker package of the input box's sticker panel.
struct CustomSticker {
    QString name;  // file name inside the package, or the decimal code point
    int index = 0;
    std::optional<char32_t> unicode;  // set for Unicode emoji

    bool operator==(const CustomSticker&) const = default;
};

// A sticker package of the sticker panel; its fields belong to the panel.
struct CustomStickerPackage {
    QString name;
    QString baseUrl;  // folder of its pictures, e.g. "assets/custom_face_resource/<name>"
    QList<CustomSticker> stickerList;
    CustomSticker menuItem;
    bool isEmoji = false;
    bool isCustomSticker = false;  // also a custom face set of the chat screen

    bool operator==(const CustomStickerPackage&) const = default;
};

// Emoji and sticker sets of the input box.
struct StickerPanelConfig {
    // Carried for the application's sticker panel set-up; the kit's panel does not read them.
    bool useDefaultStickerPackage = true;
    bool useFaceGroupStickerPackage = true;
    bool useLegacyStickerKeys = false;
    QList<char32_t> unicodeEmojiList = defaultUnicodeEmojiList();
    QList<CustomStickerPackage> customStickerPackages;

    // The 109 code points of the default emoji set, in panel order.
    static const QList<char32_t>& defaultUnicodeEmojiList();

    bool operator==(const StickerPanelConfig&) const = default;
};

// One tool icon of the desktop input box's control bar.
struct DesktopControlBarItem {
    QString id;
    QIcon icon;
    QColor color;
    std::function<void(std::optional<QPoint> globalPosition)> onClick;
    QString tooltip;
    double size = 22;
};

// Behaviour switches and hooks of one chat.
struct KIMUIKitChatConfig {
    std::optional<StickerPanelConfig> stickerPanelConfig;
    bool enableReadReceipt = true;
    bool enableMessageMenu = true;
    bool showMorePanelButton = true;
    bool mentionSenderOnReply = true;
    // When set, decides mentionSenderOnReply per message.
    std::function<bool(const ChatMessage&)> shouldMentionSenderOnReply;
    UrlPreviewType urlPreviewType = UrlPreviewType::onlyHyperlink;
    bool enableReactions = true;
    // Prefix and suffix of a face message's picture path; unset means "".
    std::function<QString(const QString& facePath)> facePathPrefix;
    std::function<QString(const QString& facePath)> facePathSuffix;
    std::optional<QList<DesktopControlBarItem>> desktopControlBarItems;
    bool enableDesktopHoverBar = true;
    bool adminRecallByModify = false;
    bool everyoneCanMentionAll = false;

    // The kit's configuration where no chat has given its own.
    static const KIMUIKitChatConfig& defaultConfig();

    // mentionSenderOnReply as it applies to `message` (the hook's answer when there is one).
    bool mentionSenderOnReplyFor(const ChatMessage& message) const;
    QString facePathPrefixFor(const QString& facePath) const;
    QString facePathSuffixFor(const QString& facePath) const;
};

// One entry of the message menu; the application builds its own entries with it.
struct MessageToolTipItem {
    QString label;
    QString id;  // built-in: "copyMessage", "forwardMessage", "replyMessage", "multiSelect",
                 // "delete", "muteUser", "kickUser", "translate", "revoke"
    QString iconAsset;
    std::function<void()> onClick;
};

// The message menu: one switch per built-in item that can be switched off, and the
// application's additions.
struct ToolTipsConfig {
    bool showCopyItem = true;
    bool showForwardItem = true;
    bool showReplyItem = true;
    bool showMultiSelectItem = true;
    bool showDeleteItem = true;
    bool showRevokeItem = true;
    bool showTranslateItem = true;
    // A widget appended to the phone menu (message, close callback, parent of the menu).
    std::function<QWidget*(const ChatMessage&, std::function<void()> closeTooltip, QWidget* parent)>
        extraWidgetBuilder;
    // Entries appended after the built-in ones.
    std::function<QList<MessageToolTipItem>(const ChatMessage&, std::function<void()> closeTooltip)>
        additionalItemsBuilder;
};

// Which side a message is drawn on and whose avatar it shows (the application's answer).
struct RenderingDirectionResult {
    bool isSelf = false;
    UserInfo userInfo;

    bool operator==(const RenderingDirectionResult&) const = default;
};

// The application's renderers. A builder that gives nullptr, or is unset, leaves the kit's own
// renderer in place; every record handed to a chat screen carries customItemBuilder.
struct MessageItemBuilder {
    using ElemBuilder = std::function<QWidget*(const ChatMessage& message, bool isShowJump,
                                               std::function<void()> clearJump)>;
    using JumpCallback = std::function<void(const ChatMessage&)>;

    ElemBuilder textItemBuilder;  // text messages that are not replies
    ElemBuilder customItemBuilder;
    ElemBuilder imageItemBuilder;
    ElemBuilder videoItemBuilder;
    ElemBuilder fileItemBuilder;
    // Replaces the whole row: message, default content, jump-to-message, jump flag, clear-jump,
    // jump-to-message-start.
    std::function<QWidget*(const ChatMessage& message, QWidget* defaultContent,
                           JumpCallback jumpToMessage, bool isShowJump,
                           std::function<void()> clearJump, JumpCallback jumpToMessageStart)>
        wholeItemBuilder;
    // Wraps a row (the application adds an entry animation); returns the wrapper.
    std::function<QWidget*(const ChatMessage& message, QWidget* row)> rowWrapperBuilder;
    std::function<std::optional<RenderingDirectionResult>(const ChatMessage& message)>
        renderingDirectionBuilder;

    // ---- the painted history list ----
    // Renderers the list uses in place of the registry's for these kinds; null: the registry's.
    std::shared_ptr<KIMUIKitMessageElementRenderer> textRenderer;  // texts that are not replies
    std::shared_ptr<KIMUIKitMessageElementRenderer> customRenderer;
    std::shared_ptr<KIMUIKitMessageElementRenderer> imageRenderer;
    std::shared_ptr<KIMUIKitMessageElementRenderer> videoRenderer;
    std::shared_ptr<KIMUIKitMessageElementRenderer> fileRenderer;
    // A secondary click over a row's content (global position), asked before the kit's own menu;
    // true when the application took it (the kit's menu then stays closed).
    std::function<bool(const QPoint& globalPos, const ChatMessage& message)> onSecondaryClick;
    // Asked once per list when a row is first laid out for showing; true makes the row grow from
    // its top edge and fade in (kEntryAnimationMs, ease-out quad). The application keeps which
    // messages have animated, so a row drawn again answers false and shows at full size.
    std::function<bool(const ChatMessage& message)> shouldAnimateEntry;
    static constexpr int kEntryAnimationMs = 300;

    // The override for a message's kind, null when there is none.
    KIMUIKitMessageElementRenderer* rendererOverrideFor(const ChatMessage& message,
                                                        bool isReply) const;
};
