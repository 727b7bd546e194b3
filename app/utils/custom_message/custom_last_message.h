#pragma once

#include "records/chat_message.h"

#include <QObject>
#include <QString>

// The one-line summary of a conversation whose last message is a custom message. Working it out
// may need the conversation's recent history, so the answer comes in two steps: summaryFor()
// gives what is known now ("[自定义]" at first) and starts the work once per message;
// summaryChanged tells the list to draw that row again.
class RenderCustomMessage : public QObject {
    Q_OBJECT
public:
    static inline const QString kPending = QStringLiteral("[自定义]");

    static RenderCustomMessage& instance();

    QString summaryFor(const ChatMessage& lastMessage);

Q_SIGNALS:
    void summaryChanged(const QString& msgID);

private:
    RenderCustomMessage() = default;
};
