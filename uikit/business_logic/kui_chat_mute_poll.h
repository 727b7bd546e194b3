#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>

class ClockTimer;

// The paced poll of one group's mute state. The chat service does not always tell a client in
// time that it was muted, so an open group chat asks again every second, slowing to every 5 s
// once the state has stayed the same for ten rounds while nobody is muted. Rounds never overlap.
class KUIChatMutePoll : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFastMs = 1000;
    static constexpr qint64 kSlowMs = 5000;
    // Unchanged rounds after which the poll slows down (from the tenth on).
    static constexpr int kSlowAfterRounds = 9;

    // What a round found once its reloads were in.
    struct Findings {
        bool allMuted = false;
        bool selfMuted = false;
        bool forbiddenByServer = false;
    };
    // One round for the group: reloads the group (and the own member record when asked) and
    // answers what it found; nothing when the chat no longer wants the poll. Nothing, or an
    // exception, ends the poll.
    using Round =
        std::function<QCoro::Task<std::optional<Findings>>(QString groupID, bool withSelfRecord)>;

    explicit KUIChatMutePoll(Round round, QObject* parent = nullptr);

    // Polls `groupID` from the fast pace on; nothing when that group already has a round due.
    void start(const QString& groupID);
    void stop();

private:
    void reset();
    void schedule();
    QCoro::Task<> runRound(QString groupID);

    Round m_round;
    ClockTimer* m_timer = nullptr;  // child
    std::optional<QString> m_groupID;
    qint64 m_interval = kFastMs;
    bool m_inFlight = false;
    int m_completedRounds = 0;
    int m_unchangedRounds = 0;
    std::optional<std::size_t> m_lastFingerprint;
};
