/*
 * Lets the search tests run without a conversation backend: getConversation notes the id it was
 * asked for and gives back whatever the test put in answer, while the other calls complete at once
 * with an empty or default value. Helpers pick the form factor and build small records.
 */
#include "search_test_support.h"

#include "ui/utils/kui_kit_screen_utils.h"

#include <QSizeF>

QCoro::Task<std::optional<ConversationPage>> FakeConversationService::getConversationList(int,
                                                                                          QString) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<ChatConversation>> FakeConversationService::getConversation(
    QString conversationID) {
    asked.append(conversationID);
    co_return answer;
}

QCoro::Task<std::optional<ChatConversation>>
FakeConversationService::getConversationListByConversationId(QString) {
    co_return std::nullopt;
}

QCoro::Task<ChatResult> FakeConversationService::deleteConversation(QString) {
    co_return ChatResult{};
}

QCoro::Task<ChatResult> FakeConversationService::pinConversation(QString, bool) {
    co_return ChatResult{};
}

QCoro::Task<ChatResult> FakeConversationService::setConversationDraft(QString, QString) {
    co_return ChatResult{};
}

QCoro::Task<qint64> FakeConversationService::getTotalUnreadCount() {
    co_return 0;
}

// The reset drops what was decided earlier, so that the size passed next decides anew: 1280 by 800
// for desktop, 400 by 800 for a phone.
void useFormFactor(bool desktop) {
    KUIKitScreenUtils::resetForTests();
    KUIKitScreenUtils::getFormFactorForWindowSize(desktop ? QSizeF(1280, 800) : QSizeF(400, 800));
}

// Only these two fields are set; a userID, for instance, is not derived from the id here.
ChatConversation conversationOf(const QString& id, int type) {
    ChatConversation conversation;
    conversation.conversationID = id;
    conversation.type = type;
    return conversation;
}

ChatMessage messageOf(const QString& msgID) {
    ChatMessage message;
    message.msgID = msgID;
    return message;
}
