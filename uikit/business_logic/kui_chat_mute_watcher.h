#pragma once

#include "kui_chat_mute_poll.h"
#include "records/chat_message.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class KUIChatMuteDetectListener;
class MessageService;

// Watches one open group chat for mutes: the paced poll, the group tips, the all-muted state last
// reported by group events, and the window after the server refused a send because of a mute.
// The chat owns the group records; the watcher tells it what the tips say and asks it for the
// poll's reloads.
class KUIChatMuteWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kForbiddenWindowMs = 10000;

    struct Hooks {
        KUIChatMutePoll::Round pollRound;
        // The signed-in user's ID, "" while unknown.
        std::function<QString()> selfUserID;
        // A tip switched mute-all on or off.
        std::function<void(bool allMuted)> allMutedTip;
        // A tip changed the user's own member record in the group.
        std::function<void(const QString& groupID)> selfRecordTip;
    };

    KUIChatMuteWatcher(MessageService* messages, Hooks hooks, QObject* parent = nullptr);
    ~KUIChatMuteWatcher() override;

    // Polls the group and listens to its tips until stop().
    void watch(const QString& groupID);
    void stop();

    const std::optional<bool>& allMutedOverride() const { return m_allMutedOverride; }
    // True when the value changed.
    bool setAllMutedOverride(std::optional<bool> value);

    bool isForbiddenByServer() const;
    // Opens the window until 10 s from now; a refusal never shortens it. True when it moved.
    bool markForbiddenByServer();
    // True when a window was set.
    bool clearForbiddenByServer();

private:
    friend class KUIChatMuteDetectListener;

    void startListener(const QString& groupID);
    void stopListener();
    void onGroupTips(const ChatMessage& message, const QString& groupID);

    MessageService* m_messages = nullptr;
    Hooks m_hooks;
    KUIChatMutePoll* m_poll = nullptr;  // child
    std::unique_ptr<KUIChatMuteDetectListener> m_listener;
    std::optional<bool> m_allMutedOverride;
    std::optional<qint64> m_forbiddenUntil;  // ms on the kit's clock
};
