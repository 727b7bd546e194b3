/*
 * Supplies the computed answers behind the chat settings: a group's receipt type, the default
 * emoji set and configuration, and the lookups that let an application hook or renderer take
 * precedence. Each hook lookup tests its std::function before the call, because calling an empty
 * one throws std::bad_function_call. The two defaults are function-local statics, built on first
 * use and then shared by const reference.
 */
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include "records/chat_enums.h"

#include <utility>

// Compares the whole text, case included, so "work" gives nullopt just as an unknown type does.
std::optional<GroupReceiptAllowType> groupReceiptAllowTypeFromGroupType(const QString& groupType) {
    if (groupType == GroupTypeName::kMeeting) return GroupReceiptAllowType::meeting;
    if (groupType == GroupTypeName::kPublic) return GroupReceiptAllowType::public_;
    if (groupType == GroupTypeName::kWork) return GroupReceiptAllowType::work;
    return std::nullopt;
}

const QList<char32_t>& StickerPanelConfig::defaultUnicodeEmojiList() {
    static const QList<char32_t> list = [] {
        // Inclusive ranges, in panel order.
        constexpr std::pair<char32_t, char32_t> ranges[] = {
            {0x1F601, 0x1F605}, {0x1F609, 0x1F60D}, {0x1F60F, 0x1F60F}, {0x1F612, 0x1F614},
            {0x1F616, 0x1F616}, {0x1F618, 0x1F618}, {0x1F61A, 0x1F61A}, {0x1F61C, 0x1F61C},
            {0x1F61E, 0x1F61E}, {0x1F620, 0x1F625}, {0x1F628, 0x1F62B}, {0x1F62D, 0x1F62D},
            {0x1F630, 0x1F633}, {0x1F635, 0x1F635}, {0x1F637, 0x1F640}, {0x1F645, 0x1F64F},
            {0x2705, 0x2705},   {0x270A, 0x270B},   {0x274C, 0x274C},   {0x274E, 0x274E},
            {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},
            {0x1F680, 0x1F680}, {0x1F683, 0x1F685}, {0x1F687, 0x1F687}, {0x1F689, 0x1F689},
            {0x1F68C, 0x1F68C}, {0x1F68F, 0x1F68F}, {0x1F691, 0x1F693}, {0x1F695, 0x1F695},
            {0x1F697, 0x1F697}, {0x1F699, 0x1F69A}, {0x1F6A2, 0x1F6A2}, {0x1F6A4, 0x1F6A5},
            {0x1F6A7, 0x1F6AD}, {0x1F6B2, 0x1F6B2}, {0x1F6B6, 0x1F6B6}, {0x1F6B9, 0x1F6BE},
            {0x1F6C0, 0x1F6C0}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F195},
        };
        QList<char32_t> codePoints;
        for (const auto& [first, last] : ranges) {
            // Both ends are included: {0x1F601, 0x1F605} gives five code points, {0x1F60F,
            // 0x1F60F} gives one. The ranges add up to the 109 that the header states, so keep the
            // two in step.
            for (char32_t c = first; c <= last; ++c) codePoints.append(c);
        }
        return codePoints;
    }();
    return list;
}

const KIMUIKitChatConfig& KIMUIKitChatConfig::defaultConfig() {
    static const KIMUIKitChatConfig config;
    return config;
}

// A set hook decides alone: its false wins even when mentionSenderOnReply is true.
bool KIMUIKitChatConfig::mentionSenderOnReplyFor(const ChatMessage& message) const {
    return shouldMentionSenderOnReply ? shouldMentionSenderOnReply(message) : mentionSenderOnReply;
}

QString KIMUIKitChatConfig::facePathPrefixFor(const QString& facePath) const {
    return facePathPrefix ? facePathPrefix(facePath) : QString();
}

QString KIMUIKitChatConfig::facePathSuffixFor(const QString& facePath) const {
    return facePathSuffix ? facePathSuffix(facePath) : QString();
}

// Gives a borrowed pointer: the shared_ptr member keeps ownership, so callers must not delete it.
KIMUIKitMessageElementRenderer* MessageItemBuilder::rendererOverrideFor(const ChatMessage& message,
                                                                        bool isReply) const {
    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kText:
            // Only texts look at isReply; a custom, image, video or file message gets its override
            // as a reply too.
            return isReply ? nullptr : textRenderer.get();
        case ElemType::kCustom:
            return customRenderer.get();
        case ElemType::kImage:
            return imageRenderer.get();
        case ElemType::kVideo:
            return videoRenderer.get();
        case ElemType::kFile:
            return fileRenderer.get();
        default:
            return nullptr;
    }
}
