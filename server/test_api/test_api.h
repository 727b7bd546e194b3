#pragma once

#include "records/chat_result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumora::server {

class LumoraServer;
class RestServer;
struct AccountIdentity;

struct CreatedAccount {
    QString chatID;
    QString phone;  // normalised, "" when none
    QString email;  // normalised, "" when none
    QString nickName;
};

struct ActingSession {
    QString chatID;
    QString token;  // "" for a chat user without an application account
    QString userSig;
};

// Helpers for tests, in C++ (in-process tests) and under /test/ over HTTP (tests that start
// the server as a program). Only present when the configuration enables it.
class TestApi {
public:
    // The most /test/seed-messages puts in at once.
    static constexpr int kMaxSeededMessages = 100000;
    // One move of the clocks is at most a century: the millisecond clocks it is added to stay far
    // from the end of their range.
    static constexpr qint64 kMaxClockAdvanceSecs = 100LL * 365 * 86400;
    // The longest gap between two messages /test/send-messages sends.
    static constexpr int kMaxSendIntervalMs = 60000;

    explicit TestApi(LumoraServer& server);

    void registerRoutes(RestServer& rest);
    // Called for every code the server sends out.
    void recordCode(const AccountIdentity& account, const QString& scene, const QString& code);

    // phone and/or email; at least one. The chat user is created too.
    std::optional<CreatedAccount> createAccount(const QString& phone, const QString& email,
                                                const QString& password, const QString& nickName,
                                                QString* error = nullptr);
    // A chat user without an application account; returns a valid user signature.
    QString createChatUser(const QString& userID, const QString& nickName = {});
    ChatValueResult<QString> createGroup(const QString& ownerID, const QString& groupType,
                                         const QString& groupName, const QStringList& memberIDs,
                                         const QString& groupID = {});
    // `count` text messages in one go (seconds for 10,000): message i is written by
    // senders[i % senders.size()] with textOf(i); without a group, between the two senders.
    ChatResult seedMessages(const QString& groupID, const QStringList& senders, int count,
                            const std::function<QString(int)>& textOf);
    // `count` texts by one sender, to the receiver or (without one) into the group: all at once
    // in one batch (intervalMs 0), or the first now and one more every intervalMs after it, as
    // a client sending them would. Refused at once when the first is; a later refusal stops them.
    ChatResult sendMessages(const QString& senderID, const QString& receiverID,
                            const QString& groupID, int count, int intervalMs,
                            const std::function<QString(int)>& textOf);
    // The last code sent for the account (typed form: phone or e-mail) and scene; "" for none.
    QString lastCode(const QString& account, const QString& scene) const;
    // A fresh session token (when the user has an account) and signature for that chat user.
    std::optional<ActingSession> actAs(const QString& chatID);
    int sessionCount(const QString& chatID) const;
    bool accountExists(const QString& account) const;

    // A privacy switch of the user behind chatID; false for an unknown user or type.
    bool setUserSetting(const QString& chatID, const QString& settingType, bool open);
    // A group switch (value 0 or 1) and the group's VIP record (expiresAt 0: never).
    bool setGroupSetting(const QString& groupID, const QString& settingType, int value);
    bool setGroupVip(const QString& groupID, int level, qint64 expiresAt = 0);

    void failNextRest(const QString& path, int code, const QString& message);
    void failNextChat(const QString& op, int code, const QString& desc);
    // Moves the application server's clock and the chat service's clock together.
    void advanceClock(qint64 seconds);

private:
    std::optional<AccountIdentity> identityOf(const QString& account) const;

    LumoraServer& m_server;
    QHash<QString, QString> m_lastCodes;  // identity key + '|' + scene → code
};

}  // namespace lumora::server
