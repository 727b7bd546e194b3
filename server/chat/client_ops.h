#pragma once

#include "chat/op_call.h"
#include "records/chat_records.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace lumora::server {

class ChatContext;

// Sign-in, profiles and presence ("client.*" without the group calls), plus the life-cycle
// reports of "push.*".
class ClientOps {
public:
    explicit ClientOps(ChatContext& context);

    void registerOps(OpTable& table);

    // Creates the user when missing; an existing profile stays as it is.
    void ensureUser(const QString& userID, const QString& nickName, const QString& faceUrl);
    // Changes the fields that are set in `partial`, with every event that follows.
    ChatResult setSelfInfo(const QString& userID, const UserInfo& partial);
    QList<UserInfo> getUsersInfo(const QList<QString>& userIDs) const;
    ChatValueResult<QList<UserStatus>> getUserStatus(const QList<QString>& userIDs) const;

private:
    OpReply login(const OpCall& call);
    OpReply logout(const OpCall& call);

    ChatContext& m_ctx;
};

}  // namespace lumora::server
