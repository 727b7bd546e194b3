#include "kui_chat_read_receipt_queue.h"

#include "business_logic/kui_reading_pause.h"
#include "clock.h"

#include <utility>

KUIChatReadReceiptQueue::KUIChatReadReceiptQueue(Send send, QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_runs(new QObject(this)) {}

void KUIChatReadReceiptQueue::add(const ChatMessage& message) {
    if (!message.msgID.isEmpty()) {
        // The list item hands in the stored copy, which still asks for a receipt after one went
        // out: the queued copy remembers that it no longer asks.
        const auto queued = m_queue.constFind(message.msgID);
        const bool settled = queued != m_queue.cend() && !queued->needReadReceipt;
        ChatMessage& entry = m_queue[message.msgID];
        entry = message;
        if (settled) entry.needReadReceipt = false;
    }
    // Every call schedules its own batch; a batch finds the acknowledged ones no longer asking.
    Clock::singleShot(kDelayMs, m_runs, [this]() { run(); });
}

void KUIChatReadReceiptQueue::cancelScheduledRuns() {
    m_waitingForResume = false;
    delete m_runs;
    m_runs = new QObject(this);
}

void KUIChatReadReceiptQueue::run() {
    if (KUIReadingPause::isPaused()) {
        if (m_waitingForResume) return;
        m_waitingForResume = true;
        // A chat closed meanwhile drops this with its other batches.
        connect(
            &KUIReadingPause::instance(), &KUIReadingPause::resumed, m_runs,
            [this]() {
                m_waitingForResume = false;
                run();
            },
            Qt::SingleShotConnection);
        return;
    }
    QList<QString> msgIDs;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        ChatMessage& message = it.value();
        // An own message, or one whose sender is not known, needs no receipt from this side.
        if (message.isRead || message.isSelf.value_or(true) || !message.needReadReceipt) continue;
        if (message.msgID.isEmpty()) continue;
        msgIDs.append(message.msgID);
        message.needReadReceipt = false;
    }
    if (!msgIDs.isEmpty() && m_send) m_send(std::move(msgIDs));
}
