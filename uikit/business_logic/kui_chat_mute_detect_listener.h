#pragma once

#include "message_listener.h"

#include <QString>

class KUIChatMuteWatcher;

// Watches the group tips of one open group chat for mute changes, so the input box follows an
// all-mute or a member mute at once instead of waiting for the next poll round.
class KUIChatMuteDetectListener : public MessageListener {
public:
    KUIChatMuteDetectListener(KUIChatMuteWatcher& watcher, QString groupID);

    const QString& groupID() const { return m_groupID; }
    void onNewMessage(const ChatMessage& message) override;

private:
    KUIChatMuteWatcher& m_watcher;
    QString m_groupID;
};
