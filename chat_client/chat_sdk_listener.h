#pragma once

#include "records/user_records.h"

#include <QList>
#include <QString>

// Connection and session events of a ChatClient; given to initialize() and kept for the client's
// life. Every callback has an empty default so that callers override only what they need.
class ChatSdkListener {
public:
    virtual ~ChatSdkListener() = default;

    virtual void onConnecting() {}
    virtual void onConnectSuccess() {}
    virtual void onConnectFailed(int code, const QString& desc) {
        Q_UNUSED(code);
        Q_UNUSED(desc);
    }
    // The session has already ended when these two arrive.
    virtual void onKickedOffline() {}
    virtual void onUserSigExpired() {}
    virtual void onSelfInfoUpdated(const UserInfo& info) { Q_UNUSED(info); }
    virtual void onUserStatusChanged(const QList<UserStatus>& statuses) { Q_UNUSED(statuses); }
};
