#pragma once

#include "data_services/services/conversation_service.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A conversation service that answers getConversation with a fixed record (or none) and keeps
// the IDs it was asked for; nothing else is used by the search page.
class FakeConversationService : public ConversationService {
public:
    std::optional<ChatConversation> answer;
    QStringList asked;

    void addConversationListener(ConversationListener*) override {}
    void removeConversationListener(ConversationListener*) override {}
    QCoro::Task<std::optional<ConversationPage>> getConversationList(int, QString) override;
    QCoro::Task<std::optional<ChatConversation>> getConversation(QString conversationID) override;
    QCoro::Task<std::optional<ChatConversation>> getConversationListByConversationId(
        QString) override;
    QCoro::Task<ChatResult> deleteConversation(QString) override;
    QCoro::Task<ChatResult> pinConversation(QString, bool) override;
    QCoro::Task<ChatResult> setConversationDraft(QString, QString) override;
    QCoro::Task<qint64> getTotalUnreadCount() override;
};

// Sets the form factor as a window of that width (800 high) decides it.
void useFormFactor(bool desktop);

ChatConversation conversationOf(const QString& id, int type = 0);
ChatMessage messageOf(const QString& msgID);

// The results a search page or entry handed on.
struct ResultRecorder {
    QList<std::pair<ChatConversation, std::optional<ChatMessage>>> results;

    auto callback() {
        return [this](const ChatConversation& c, const std::optional<ChatMessage>& m) {
            results.append({c, m});
        };
    }
};
