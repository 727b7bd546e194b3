#pragma once

#include "protocol/records_json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <optional>

// A bare WebSocket client speaking the chat frames by hand, so that the service is tested
// without the client library: requests go out as written, replies and pushes come back as JSON.
class ChatTestClient : public QObject {
    Q_OBJECT

public:
    explicit ChatTestClient(QObject* parent = nullptr);
    ~ChatTestClient() override;

    // Opens the connection (trusting the test CA) and waits for the service's hello.
    bool open(const QUrl& url);
    void close();
    bool isOpen() const;

    // One request; the reply frame, or null when none came in time.
    ordered_json call(const QString& op, const ordered_json& args = ordered_json::object());
    // Any text as a frame; the next reply carrying `replyId`.
    ordered_json callRaw(const QByteArray& text, qint64 replyId);
    // Frames sent without waiting (several in flight at once); sendText returns nothing to wait
    // on, send() the request's id.
    qint64 send(const QString& op, const ordered_json& args = ordered_json::object());
    void sendText(const QByteArray& text);
    // Waits until `count` replies have come in; all replies so far, in the order they came.
    QList<ordered_json> takeReplies(qsizetype count);
    void sendBinary(const QByteArray& data);
    bool login(const QString& userID, const QString& userSig, int sdkAppID);

    // Data of the oldest unread push of this name, waiting for it when needed; consumed.
    std::optional<ordered_json> waitEvent(const QString& name);
    // Pushes of this name received so far, consumed. Call sync() first to be sure that
    // everything the service sent before now has arrived.
    QList<ordered_json> takeEvents(const QString& name);
    bool hasEvent(const QString& name) const;
    void clearEvents();
    // A round trip: the service writes to a connection in order, so afterwards every push it
    // sent earlier has been received.
    void sync();

    QString userID() const { return m_userID; }

    static int code(const ordered_json& reply);
    static QString desc(const ordered_json& reply);

private:
    struct Event {
        QString name;
        ordered_json data;
    };
    void onText(const QString& text);
    std::optional<ordered_json> takeReply(qint64 id);

    QWebSocket m_socket;
    QList<Event> m_events;
    QList<ordered_json> m_replies;
    qint64 m_nextId = 1;
    bool m_helloSeen = false;
    QString m_userID;
};

// Small builders for the frames the tests send again and again.
namespace chat_test {

ordered_json textMessage(const QString& text, int random = 4242);
ordered_json sendArgs(const ordered_json& message, const QString& receiver,
                      const QString& groupID = {});
// A text message through message.sendMessage; the reply frame.
ordered_json sendText(ChatTestClient& client, const QString& receiver, const QString& groupID,
                      const QString& text, const ordered_json& extraArgs = ordered_json::object());
QString msgID(const ordered_json& reply);  // data.msgID of a send reply
QString text(const ordered_json& value);   // a JSON string as text ("" otherwise)

// The record in a reply's data, or in one member of a push's data.
template <class T>
std::optional<T> record(const ordered_json& json) {
    return decodeJson<T>(json);
}

}  // namespace chat_test
