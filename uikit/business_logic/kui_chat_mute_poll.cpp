#include "kui_chat_mute_poll.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "clock.h"

#include <QPointer>

#include <utility>

KUIChatMutePoll::KUIChatMutePoll(Round round, QObject* parent)
    : QObject(parent), m_round(std::move(round)), m_timer(new ClockTimer(this)) {
    m_timer->setSingleShot(true);
    // Every change of the polled group stops the timer first, so a due round is always for the
    // group polled now.
    connect(m_timer, &ClockTimer::timeout, this,
            [this]() { runRound(m_groupID.value_or(QString())); });
}

void KUIChatMutePoll::start(const QString& groupID) {
    if (m_groupID == std::optional<QString>(groupID) && m_timer->isActive()) return;
    reset();
    m_groupID = groupID;
    schedule();
}

void KUIChatMutePoll::stop() {
    reset();
}

void KUIChatMutePoll::reset() {
    m_groupID.reset();
    m_timer->stop();
    m_inFlight = false;
    m_completedRounds = 0;
    m_unchangedRounds = 0;
    m_lastFingerprint.reset();
    m_interval = kFastMs;
}

void KUIChatMutePoll::schedule() {
    m_timer->start(m_interval);
}

QCoro::Task<> KUIChatMutePoll::runRound(QString groupID) {
    if (m_inFlight) {
        schedule();
        co_return;
    }
    if (m_groupID != std::optional<QString>(groupID)) co_return;
    QPointer<KUIChatMutePoll> self(this);
    m_inFlight = true;
    std::optional<Findings> found;
    try {
        // The own record on the first, third, fifth ... round.
        found = co_await m_round(groupID, m_completedRounds % 2 == 0);
    } catch (...) {
        if (!self) co_return;
        m_inFlight = false;
        KorvaneCloudChatLog::i(QStringLiteral("mute status poll stopped"));
        co_return;
    }
    if (!self) co_return;
    // Stopped (or restarted for another group) while the round ran: this chain ends here.
    if (m_groupID != std::optional<QString>(groupID)) co_return;
    m_inFlight = false;
    if (!found.has_value()) co_return;
    ++m_completedRounds;

    const std::size_t fingerprint = (found->allMuted ? 2u : 0u) | (found->selfMuted ? 1u : 0u);
    if (!m_lastFingerprint.has_value() || *m_lastFingerprint != fingerprint) {
        m_lastFingerprint = fingerprint;
        m_unchangedRounds = 0;
        m_interval = kFastMs;
    } else {
        ++m_unchangedRounds;
        // A muted user keeps the fast pace, so that the input box opens soon after the mute ends.
        if (!found->allMuted && !found->selfMuted && !found->forbiddenByServer &&
            m_unchangedRounds > kSlowAfterRounds) {
            m_interval = kSlowMs;
        }
    }
    schedule();
}
