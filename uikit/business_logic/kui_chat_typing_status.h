#pragma once

#include "records/chat_message.h"

#include <QHash>
#include <QObject>
#include <QString>

class ClockTimer;

// Who is typing in which one-to-one chat, and which peers may be sent typing notices.
//
// A peer's typing state comes from the small custom messages ("typing notices") the peers send
// each other; it falls back to "not typing" 5 s after the last notice that said "typing", so a
// peer that vanishes mid-sentence does not type forever. A peer may be sent notices only while a
// message carrying the typing marker arrived from it within the last 30 s: older clients that
// cannot read notices never get them.
class KUIChatTypingStatus : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kEditStatusWindowMs = 5000;
    static constexpr qint64 kActivePeerWindowMs = 30000;

    explicit KUIChatTypingStatus(QObject* parent = nullptr);
    ~KUIChatTypingStatus() override;

    // The peer's typing state: 1 typing, 0 not typing (also when nothing is known).
    int getC2cMessageEditStatus(const QString& userID) const;
    // Stores a typing state. A typing state (non-zero) lasts 5 s from the latest notice that
    // said so; its expiry and every change are announced through editStatusChanged.
    void setC2cMessageEditStatus(const QString& userID, int status);

    // True when the peer may be sent typing notices (a marked message came within 30 s).
    bool isActivePeer(const QString& userID) const;

    // Recognises a received typing notice and records it; true when the message is a notice and
    // must go no further (never shown, never stored, never marks the chat read).
    bool editStatusCheck(const ChatMessage& message);
    // Marks the sender of a received one-to-one message carrying the typing marker as able to
    // receive notices for the next 30 s.
    void checkFromUserIsActive(const ChatMessage& message);

    // Forgets every state and mark and stops their timers (logout: nothing of one account may
    // reach the next).
    void clear();

    // The custom-message data of a notice, compact JSON with the keys in wire order.
    static QString typingNoticeData(bool isTyping);
    // The cloud custom data of every typing notice and of ordinary one-to-one sends.
    static QString typingMarker();

Q_SIGNALS:
    void editStatusChanged(const QString& userID);

private:
    ClockTimer* timerFor(QHash<QString, ClockTimer*>& timers, const QString& userID,
                         void (KUIChatTypingStatus::*onTimeout)(const QString&));
    void editStatusExpired(const QString& userID);
    void activePeerExpired(const QString& userID);

    QHash<QString, int> m_c2cMessageEditStatusMap;
    QHash<QString, ClockTimer*> m_editStatusTimerMap;  // children of this object
    QHash<QString, bool> m_activePeerMap;
    QHash<QString, ClockTimer*> m_activePeerTimerMap;  // children of this object
};
