#pragma once

#include "records/chat_message.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Received messages of one open chat that wait for a read receipt. The list item queues a message
// each time it shows it; 200 ms later every queued message that asks for a receipt is
// acknowledged in one batch and then no longer asks, so a message shown again is not
// acknowledged twice. While reading is paused (KUIReadingPause) the batches wait, queued, and
// go when it resumes.
class KUIChatReadReceiptQueue : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDelayMs = 200;
    // Sends the receipts of one batch; not awaited.
    using Send = std::function<void(QList<QString> msgIDs)>;

    explicit KUIChatReadReceiptQueue(Send send, QObject* parent = nullptr);

    void add(const ChatMessage& message);
    // Drops the batches still to come (the chat was closed); the queued messages stay.
    void cancelScheduledRuns();

private:
    void run();

    Send m_send;
    QObject* m_runs = nullptr;  // context of the scheduled batches
    QHash<QString, ChatMessage> m_queue;
    bool m_waitingForResume = false;
};
