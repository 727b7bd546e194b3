/*
 * Gives tests shortcuts into a running server: they can create users and groups, fill in messages,
 * read back verification codes, act as a user, provoke failures and move the clocks. The methods
 * are thin calls into the server's services, and the HTTP routes read a JSON body, check it and
 * call those same methods, so both ways in behave alike. The only state kept here is the map of
 * last codes, which recordCode() fills and lastCode() reads. The route handlers hold a pointer to
 * this object, so it must live as long as they can be called.
 */
#include "test_api.h"

#include "auth/account_identity.h"
#include "auth/auth_service.h"
#include "chat/chat_service.h"
#include "groups/group_extras.h"
#include "http/request_fields.h"
#include "http/rest_server.h"
#include "lumora_server.h"

#include <QTimer>

namespace lumora::server {

namespace {

using json = nlohmann::ordered_json;

// Writer and reader of the code map both build their key here and must keep doing so. The scene is
// part of it, so one account can have a current code in each of several scenes.
QString codeKey(const AccountIdentity& account, const QString& scene) {
    return account.key() + QLatin1Char('|') + scene;
}

// The status of readText() is dropped and the value starts as a null string. Callers that need the
// field test it with isEmpty(), which treats null and "" alike.
QString textOf(const json& body, const char* key) {
    QString value;
    readText(body, key, value);
    return value;
}

}  // namespace

TestApi::TestApi(LumoraServer& server) : m_server(server) {}

// A newer code for the same account and scene replaces the older one, so only the latest can be
// read back.
void TestApi::recordCode(const AccountIdentity& account, const QString& scene,
                         const QString& code) {
    m_lastCodes.insert(codeKey(account, scene), code);
}

// The typed text alone decides the type: anything with an '@' is parsed as e-mail, the rest as a
// phone number. The result is empty when the text does not parse as that type.
std::optional<AccountIdentity> TestApi::identityOf(const QString& account) const {
    const AccountType type =
        account.contains(QLatin1Char('@')) ? AccountType::Email : AccountType::Phone;
    return AccountIdentity::fromTyped(type, account);
}

// An empty phone or email is skipped rather than parsed, so either may be left out. One that is
// given but malformed ends the call with its own error text before the auth service is asked;
// later errors come from that service through the same pointer.
std::optional<CreatedAccount> TestApi::createAccount(const QString& phone, const QString& email,
                                                     const QString& password,
                                                     const QString& nickName, QString* error) {
    std::optional<AccountIdentity> phoneIdentity;
    std::optional<AccountIdentity> emailIdentity;
    if (!phone.isEmpty()) {
        phoneIdentity = AccountIdentity::fromTyped(AccountType::Phone, phone);
        if (!phoneIdentity) {
            if (error) *error = QStringLiteral("not a valid phone number: %1").arg(phone);
            return std::nullopt;
        }
    }
    if (!email.isEmpty()) {
        emailIdentity = AccountIdentity::fromTyped(AccountType::Email, email);
        if (!emailIdentity) {
            if (error) *error = QStringLiteral("not a valid e-mail address: %1").arg(email);
            return std::nullopt;
        }
    }
    const auto account = m_server.auth().createAccount(phoneIdentity, emailIdentity, password,
                                                       nickName, QStringLiteral("18"), error);
    if (!account) return std::nullopt;
    return CreatedAccount{account->chatID, account->phone, account->email, account->username};
}

// Without a nickname the user is shown under the ID. The signature is issued for 3600, against the
// configured lifetime that actAs() uses.
QString TestApi::createChatUser(const QString& userID, const QString& nickName) {
    m_server.chat().ensureUser(userID, nickName.isEmpty() ? userID : nickName);
    return m_server.issueUserSig(userID, 3600);
}

ChatValueResult<QString> TestApi::createGroup(const QString& ownerID, const QString& groupType,
                                              const QString& groupName,
                                              const QStringList& memberIDs,
                                              const QString& groupID) {
    QList<NewGroupMember> members;
    // Every listed member is given the same fixed 200; callers cannot vary it for each member.
    for (const QString& id : memberIDs) members.append(NewGroupMember{id, 200});
    return m_server.chat().createGroupAs(ownerID, groupType, groupName, members, {}, groupID);
}

ChatResult TestApi::seedMessages(const QString& groupID, const QStringList& senders, int count,
                                 const std::function<QString(int)>& textOf) {
    return m_server.chat().seedMessages(groupID, senders, count, textOf);
}

ChatResult TestApi::sendMessages(const QString& senderID, const QString& receiverID,
                                 const QString& groupID, int count, int intervalMs,
                                 const std::function<QString(int)>& textOf) {
    ChatService& chat = m_server.chat();
    // Without an interval the chat service takes the whole batch and its answer is the result. The
    // timer path below has to check its own arguments, since it sends one message at a time.
    if (intervalMs <= 0) return chat.sendTextsAs(senderID, receiverID, groupID, count, textOf);
    // Exactly one target must be given: the two isEmpty() results are equal both when neither is
    // set and when both are, and either case is refused.
    if (count <= 0 || groupID.isEmpty() == receiverID.isEmpty())
        return makeResult(ChatCode::kInvalidArgument);
    // The first message goes out before the timer exists, so a wrong sender or target is reported
    // to the caller directly. With a count of 1 this is also the whole job.
    const auto first = chat.sendTextAs(senderID, receiverID, groupID, textOf(0));
    if (!first.ok() || count == 1) return makeResult(first.code, first.desc);
    // The server is the timer's parent, so pending sends end with the server whose chat service
    // the callback refers to. Qt wants parent and child on one thread, so call this on the
    // server's thread; the timer ticks only while that thread runs its event loop.
    auto* timer = new QTimer(&m_server);
    // Qt's default coarse timer may be off by 5 percent of the interval; the precise type keeps
    // the gaps close to what was asked.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [&chat, timer, senderID, receiverID, groupID, count, textOf, next = 1]() mutable {
            const auto sent = chat.sendTextAs(senderID, receiverID, groupID, textOf(next));
            // deleteLater() waits for the event loop, because deleting the timer here would
            // destroy the callback while it runs. A refusal at this stage ends the series without
            // the caller being told.
            if (!sent.ok() || ++next >= count) timer->deleteLater();
        });
    timer->start();
    return {};
}

// An account that does not parse gives the same empty result as one with no code. Reading does not
// remove the code, so a test may ask again.
QString TestApi::lastCode(const QString& account, const QString& scene) const {
    const auto identity = identityOf(account);
    if (!identity) return {};
    return m_lastCodes.value(codeKey(*identity, scene));
}

// An application account is tried first and gets a granted session with both token and signature.
// Otherwise a plain chat user gets just a signature, and the token stays empty. A failed grant
// ends the call and does not fall back to the second way.
std::optional<ActingSession> TestApi::actAs(const QString& chatID) {
    ActingSession session;
    session.chatID = chatID;
    if (const auto account = m_server.auth().accounts().findByChatID(chatID)) {
        const auto grant = m_server.auth().grantSession(*account, QString());
        if (!grant) return std::nullopt;
        session.token = grant->token;
        session.userSig = grant->userSig;
        return session;
    }
    if (!m_server.chat().userExists(chatID)) return std::nullopt;
    session.userSig = m_server.issueUserSig(chatID, m_server.config().userSigLifetimeSecs);
    return session;
}

// An unknown chat ID counts as 0 sessions, so the result cannot tell it from a user who has none.
int TestApi::sessionCount(const QString& chatID) const {
    const auto account = m_server.auth().accounts().findByChatID(chatID);
    return account ? m_server.auth().sessions().activeCount(account->id) : 0;
}

bool TestApi::accountExists(const QString& account) const {
    const auto identity = identityOf(account);
    return identity && m_server.auth().accounts().find(*identity).has_value();
}

// An unknown user stops at the first operand, so the privacy service is asked only with a real
// account ID.
bool TestApi::setUserSetting(const QString& chatID, const QString& settingType, bool open) {
    const auto account = m_server.auth().accounts().findByChatID(chatID);
    return account && m_server.auth().privacy().setOpen(account->id, settingType, open);
}

bool TestApi::setGroupSetting(const QString& groupID, const QString& settingType, int value) {
    return m_server.groupExtras().setSetting(groupID, settingType, value);
}

bool TestApi::setGroupVip(const QString& groupID, int level, qint64 expiresAt) {
    return m_server.groupExtras().setVip(groupID, level, expiresAt);
}

void TestApi::failNextRest(const QString& path, int code, const QString& message) {
    m_server.rest().failNext(path, code, message);
}

void TestApi::failNextChat(const QString& op, int code, const QString& desc) {
    m_server.chat().failNext(op, code, desc);
}

// Both clocks must move by the same amount, or times from the two services would drift apart. No
// range is checked here; the HTTP route does that, so in-process callers keep to
// kMaxClockAdvanceSecs themselves.
void TestApi::advanceClock(qint64 seconds) {
    m_server.clock().advance(seconds);
    m_server.chat().advanceClock(seconds);
}

void TestApi::registerRoutes(RestServer& rest) {
    RouteOptions options;
    // Answers 400 for a request that is malformed or refused; the routes that look something up
    // answer 404 when it is not there.
    auto bad = [](const QString& why) { return RestReply::failure(400, why); };

    rest.addRoute(QStringLiteral("/test/create-user"), options, [this, bad](const RestRequest& r) {
        QString error;
        const auto created =
            createAccount(textOf(r.body, "phone"), textOf(r.body, "email"),
                          textOf(r.body, "password"), textOf(r.body, "nick"), &error);
        if (!created) return bad(error);
        json data;
        data["chat_id"] = created->chatID.toStdString();
        return RestReply::ok(QStringLiteral("ok"), std::move(data));
    });
    rest.addRoute(
        QStringLiteral("/test/create-chat-user"), options, [this, bad](const RestRequest& r) {
            const QString userID = textOf(r.body, "user_id");
            if (userID.isEmpty()) return bad(QStringLiteral("user_id missing"));
            json data;
            data["userSig"] = createChatUser(userID, textOf(r.body, "nick")).toStdString();
            return RestReply::ok(QStringLiteral("ok"), std::move(data));
        });
    rest.addRoute(QStringLiteral("/test/create-group"), options, [this, bad](const RestRequest& r) {
        QStringList members;
        const auto list = r.body.find("members");
        // The member list is optional: when it is absent or not an array the group is requested
        // without members. Entries that are not strings are skipped, so ["u1", 7, "u2"] gives u1
        // and u2.
        if (list != r.body.end() && list->is_array()) {
            for (const auto& member : *list) {
                if (member.is_string())
                    members.append(QString::fromStdString(member.get<std::string>()));
            }
        }
        QString type = textOf(r.body, "group_type");
        if (type.isEmpty()) type = QStringLiteral("Public");
        const auto result = createGroup(textOf(r.body, "owner"), type, textOf(r.body, "name"),
                                        members, textOf(r.body, "group_id"));
        // The group ID is dereferenced below, so a result that is ok but carries no value is
        // refused as well.
        if (!result.ok() || !result.data) return bad(result.desc);
        json data;
        data["group_id"] = result.data->toStdString();
        return RestReply::ok(QStringLiteral("ok"), std::move(data));
    });
    // A long history for measurements: `count` texts ("message number 1" on), from the
    // senders in turn, in the group or (without one) between the two senders.
    rest.addRoute(
        QStringLiteral("/test/seed-messages"), options, [this, bad](const RestRequest& r) {
            QStringList senders;
            const auto list = r.body.find("senders");
            if (list != r.body.end() && list->is_array()) {
                for (const auto& sender : *list) {
                    if (sender.is_string())
                        senders.append(QString::fromStdString(sender.get<std::string>()));
                }
            }
            const auto count = r.body.find("count");
            // Only a JSON integer passes: "10" in quotes and 1.5 are both refused.
            if (count == r.body.end() || !count->is_number_integer())
                return bad(QStringLiteral("count missing"));
            const int n = count->get<int>();
            if (n <= 0 || n > kMaxSeededMessages) return bad(QStringLiteral("count out of range"));
            const ChatResult seeded =
                seedMessages(textOf(r.body, "group_id"), senders, n,
                             [](int i) { return QStringLiteral("message number %1").arg(i + 1); });
            if (!seeded.ok()) return bad(seeded.desc);
            return RestReply::ok(QStringLiteral("ok"), json::object());
        });
    // Messages arriving as a peer sends them: `count` texts ("<text> 1" on, text "message number"
    // unless given) by `sender` to `receiver` or into `group_id`, all at once or one every
    // `interval_ms`; the reply comes once the first is sent.
    rest.addRoute(QStringLiteral("/test/send-messages"), options,
                  [this, bad](const RestRequest& r) {
                      // Read as 64 bits and checked against the limits first, so the narrowing to
                      // int in the call below cannot change the value.
                      qint64 count = 0;
                      if (readInteger(r.body, "count", count) != Field::Ok)
                          return bad(QStringLiteral("count missing"));
                      if (count <= 0 || count > kMaxSeededMessages)
                          return bad(QStringLiteral("count out of range"));
                      qint64 interval = 0;
                      const Field intervalField = readInteger(r.body, "interval_ms", interval);
                      // interval_ms may be left out, and interval starts at 0, the value that
                      // makes sendMessages() use one batch. A field that is present but unreadable
                      // is an error and not taken as 0.
                      if (intervalField != Field::Ok && intervalField != Field::Missing)
                          return bad(QStringLiteral("interval_ms is not a number"));
                      if (interval < 0 || interval > kMaxSendIntervalMs)
                          return bad(QStringLiteral("interval_ms out of range"));
                      QString text = textOf(r.body, "text");
                      if (text.isEmpty()) text = QStringLiteral("message number");
                      // The text function holds its own copy of text, since with an interval the
                      // timer still calls it after this handler has replied. With "hi" and a count
                      // of 2 it yields "hi 1" and "hi 2".
                      const ChatResult sent = sendMessages(
                          textOf(r.body, "sender"), textOf(r.body, "receiver"),
                          textOf(r.body, "group_id"), int(count), int(interval),
                          [text](int i) { return QStringLiteral("%1 %2").arg(text).arg(i + 1); });
                      if (!sent.ok()) return bad(sent.desc);
                      return RestReply::ok(QStringLiteral("ok"), json::object());
                  });
    rest.addRoute(QStringLiteral("/test/last-code"), options, [this](const RestRequest& r) {
        const QString code = lastCode(textOf(r.body, "account"), textOf(r.body, "scene"));
        // An unknown account, a malformed one and a scene without a code all end in this 404.
        if (code.isEmpty()) return RestReply::failure(404, QStringLiteral("no code"));
        json data;
        data["code"] = code.toStdString();
        return RestReply::ok(QStringLiteral("ok"), std::move(data));
    });
    rest.addRoute(QStringLiteral("/test/act-as"), options, [this](const RestRequest& r) {
        const auto session = actAs(textOf(r.body, "chat_id"));
        if (!session) return RestReply::failure(404, QStringLiteral("no such user"));
        json data;
        data["chat_id"] = session->chatID.toStdString();
        data["token"] = session->token.toStdString();
        data["userSig"] = session->userSig.toStdString();
        return RestReply::ok(QStringLiteral("ok"), std::move(data));
    });
    rest.addRoute(QStringLiteral("/test/fail-next"), options, [this, bad](const RestRequest& r) {
        qint64 code = 0;
        if (readInteger(r.body, "code", code) != Field::Ok)
            return bad(QStringLiteral("code missing"));
        const QString message = textOf(r.body, "message");
        // A path selects a REST failure and wins when an op is given too; op is looked at only
        // without a path. The message may be empty, but the code is required.
        if (const QString path = textOf(r.body, "path"); !path.isEmpty()) {
            failNextRest(path, int(code), message);
        } else if (const QString op = textOf(r.body, "op"); !op.isEmpty()) {
            failNextChat(op, int(code), message);
        } else {
            return bad(QStringLiteral("path or op missing"));
        }
        return RestReply::ok(QStringLiteral("ok"));
    });
    rest.addRoute(QStringLiteral("/test/set-user-setting"), options,
                  [this, bad](const RestRequest& r) {
                      qint64 open = 0;
                      // The order of the operands matters: the setting is touched only once
                      // is_open has been read. Only 1 opens it, and any other integer closes it.
                      if (readInteger(r.body, "is_open", open) != Field::Ok ||
                          !setUserSetting(textOf(r.body, "chat_id"), textOf(r.body, "setting_type"),
                                          open == 1))
                          return bad(QStringLiteral("chat_id, setting_type or is_open invalid"));
                      return RestReply::ok(QStringLiteral("ok"));
                  });
    rest.addRoute(QStringLiteral("/test/set-group-setting"), options,
                  [this, bad](const RestRequest& r) {
                      qint64 value = 0;
                      // As with the user setting, nothing is changed unless value could be read;
                      // one message covers both a bad field and a refusal by the group service.
                      if (readInteger(r.body, "value", value) != Field::Ok ||
                          !setGroupSetting(textOf(r.body, "group_id"),
                                           textOf(r.body, "setting_type"), int(value)))
                          return bad(QStringLiteral("group_id, setting_type or value invalid"));
                      return RestReply::ok(QStringLiteral("ok"));
                  });
    rest.addRoute(QStringLiteral("/test/advance-clock"), options,
                  [this, bad](const RestRequest& r) {
                      qint64 seconds = 0;
                      // Over HTTP the clocks only move forward: a negative number is refused,
                      // while 0 is accepted.
                      if (readInteger(r.body, "seconds", seconds) != Field::Ok || seconds < 0)
                          return bad(QStringLiteral("seconds missing"));
                      // The limit is 100 * 365 * 86400 = 3,153,600,000 seconds, more than a 32-bit
                      // int can hold, so seconds stays a qint64 all the way to the clocks.
                      if (seconds > kMaxClockAdvanceSecs)
                          return bad(QStringLiteral("seconds out of range"));
                      advanceClock(seconds);
                      return RestReply::ok(QStringLiteral("ok"));
                  });
}

}  // namespace lumora::server
