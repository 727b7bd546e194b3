#pragma once

#include "calling_message_data_provider.h"
#include "link_message.h"
#include "records/chat_message.h"

#include <QString>

#include <optional>

// What the chat bubble draws for a custom message, decided in this order.
enum class CustomMessageKind {
    businessCard,
    groupCreatedMarker,
    groupCreatedNotice,
    link,
    webLink,
    call,
    other,  // drawn as "[自定义]", hidden call records included
};

struct BusinessCard {
    QString faceUrl;
    QString nickname;
    QString userID;

    bool operator==(const BusinessCard&) const = default;
};

struct CustomMessageClassification {
    CustomMessageKind kind = CustomMessageKind::other;
    std::optional<BusinessCard> card;
    QString groupCreatedText;
    std::optional<LinkMessage> link;
    std::optional<WebLinkMessage> webLink;
    std::optional<CallingMessageDataProvider> call;
};

// A card whose businessID is "user_card" (also "userCard" when `acceptCamelCase`); nullopt for
// anything else, bad JSON and fields of another type included.
std::optional<BusinessCard> readBusinessCard(const QString& data, bool acceptCamelCase);

CustomMessageClassification classifyCustomMessage(const ChatMessage& message);
CustomMessageClassification classifyCustomMessage(const ChatMessage& message,
                                                  const QString& currentUserID);

// The conversation list's line for a custom last message `last`; `newestShown` is the newest
// history message that is not a hidden call record (nullopt when there is none).
QString customMessageLineText(const ChatMessage& last,
                              const std::optional<ChatMessage>& newestShown);
QString customMessageLineText(const ChatMessage& last,
                              const std::optional<ChatMessage>& newestShown,
                              const QString& currentUserID);
