#pragma once

#include "business_logic/kui_conversation_view_model.h"
#include "records/chat_result.h"
#include "records/conversation_records.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The application's handle on an embedded kit conversation list. The list attaches its view
// model when first shown; every call goes through that model. A call before that is a usage
// error: it is logged and answers a failure (or nothing).
class KIMUIKitConversationController : public QObject {
    Q_OBJECT
public:
    static constexpr int kLoadCount = 40;
    // The code of a call made before the list attached its model.
    static constexpr int kNoModelCode = -1;
    static inline const QString kNoModelDesc = QStringLiteral("conversation list not shown yet");

    explicit KIMUIKitConversationController(QObject* parent = nullptr);

    // Called by the kit conversation list.
    void setModel(KUIConversationViewModel* model) { m_model = model; }
    KUIConversationViewModel* model() const { return m_model; }

    // The next 40 conversations, not awaited (the list calls it at its last row).
    void loadData();
    // Back to the first page, 100 conversations.
    void reloadData();
    QCoro::Task<ChatResult> pinConversation(QString conversationID, bool isPinned);
    QCoro::Task<ChatResult> deleteConversation(QString conversationID);
    // By user ID for a one-to-one conversation (type 1), by group ID otherwise; nothing when the
    // type or that ID is absent.
    QCoro::Task<std::optional<ChatResult>> clearHistoryMessage(ChatConversation conversation);
    // Highlights `conversation` in every conversation list.
    void setSelectedConversation(std::optional<ChatConversation> conversation);
    // Asks the list to scroll to `conversation`.
    void scrollToConversation(ChatConversation conversation);
    // The model's sorted list (empty before it is attached).
    QList<ChatConversation> conversationList() const;

private:
    bool checkModel(const char* operation) const;

    QPointer<KUIConversationViewModel> m_model;
};
