// Storing link previews in messages' local custom data, through the kit's chat client against the
// in-process server; and the whole entry path against a local web page.

#include "chat_client.h"
#include "fake_http_server.h"
#include "kit_fixture.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/widgets/link_preview/common/link_utils.h"
#include "ui/widgets/link_preview/link_preview_entry.h"

#include <QTest>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

namespace {

const QString kMe = QStringLiteral("lp_me");
const QString kPeer = QStringLiteral("lp_peer");

// Description and image are set to empty strings and not left unset, as for a page that was read
// but had neither.
LocalCustomDataModel pagePreview(const QString& title) {
    LocalCustomDataModel preview;
    preview.url = QStringLiteral("www.a.com");
    preview.title = title;
    preview.description = QString();
    preview.image = QString();
    return preview;
}

}  // namespace

// Each test signs in to a fresh session, sends a real message and then compares up to three
// places: the message in memory, the copy passed to the callback, and what the client finds again
// by message ID.
class LinkStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_session = std::make_unique<KitFixture>();
        // A failed check in init() makes Qt Test skip the test function, so no test runs on a
        // session that is not signed in.
        QVERIFY(m_session->signIn(kMe));
        m_session->createUser(kPeer);
    }
    void cleanup() { m_session.reset(); }

    // saveToLocalAndUpdate() changes the message it is given and also reports it to the callback,
    // so both copies and the stored one must hold the same text.
    void aPreviewIsStoredWithTheMessage() {
        ChatMessage message = sent(QStringLiteral("看 www.a.com"));
        QList<ChatMessage> updated;
        await(LinkUtils::saveToLocalAndUpdate(
            message, pagePreview("A"), [&updated](const ChatMessage& m) { updated.append(m); }));
        const QString expected = pagePreview("A").toString();
        QCOMPARE(message.localCustomData, expected);  // in memory at once
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first().localCustomData, expected);
        QCOMPARE(storedLocalData(message.msgID), expected);
    }

    void aTranslationIsKept() {
        ChatMessage message = sent(QStringLiteral("www.a.com"));
        // This text is set in memory and not stored beforehand. The last check therefore shows
        // that the save writes the merged whole, with the translation and the preview side by
        // side.
        message.localCustomData = QStringLiteral(R"({"translatedText":"你好","imgAR":1.5})");
        await(LinkUtils::saveToLocalAndUpdate(message, pagePreview("A"), {}));
        const auto json = nlohmann::ordered_json::parse(message.localCustomData.toStdString());
        QCOMPARE(QString::fromStdString(json.at("translatedText").get<std::string>()),
                 QStringLiteral("你好"));
        QCOMPARE(json.at("imgAR").get<double>(), 1.5);
        QCOMPARE(QString::fromStdString(json.at("title").get<std::string>()), QStringLiteral("A"));
        QCOMPARE(storedLocalData(message.msgID), message.localCustomData);
    }

    // The first save leaves its result in `message`, and the second finds the same preview there.
    // The silent callback is the sign that the save was skipped.
    void theSamePreviewIsNotStoredAgain() {
        ChatMessage message = sent(QStringLiteral("www.a.com"));
        await(LinkUtils::saveToLocalAndUpdate(message, pagePreview("A"), {}));
        int calls = 0;
        await(LinkUtils::saveToLocalAndUpdate(message, pagePreview("A"),
                                              [&calls](const ChatMessage&) { ++calls; }));
        QCOMPARE(calls, 0);
    }

    // An empty ID makes the test clear the message's own. "keep" is not an ID itself; it just
    // means that the real one stays.
    void unreadableLocalDataIsLeftAlone_data() {
        QTest::addColumn<QString>("msgID");
        QTest::addColumn<QString>("local");
        QTest::newRow("no msgID") << ""
                                  << "";
        QTest::newRow("a JSON list") << "keep"
                                     << "[1,2]";
        QTest::newRow("not JSON") << "keep"
                                  << "plain text";
    }
    // Local data that is not a JSON object cannot take the preview's fields, and overwriting it
    // would lose what is there. Without an ID there is no message to store to. In these cases the
    // text stays as it was and the callback is silent.
    void unreadableLocalDataIsLeftAlone() {
        QFETCH(QString, msgID);
        QFETCH(QString, local);
        ChatMessage message = sent(QStringLiteral("www.a.com"));
        if (msgID.isEmpty()) message.msgID.clear();
        message.localCustomData = local;
        int calls = 0;
        await(LinkUtils::saveToLocalAndUpdate(message, pagePreview("A"),
                                              [&calls](const ChatMessage&) { ++calls; }));
        QCOMPARE(message.localCustomData, local);
        QCOMPARE(calls, 0);
    }

    // Both pages would answer, so the zero hits on the second show that its address was not even
    // requested.
    void theFirstAddressIsPreviewedAndStored() {
        FakeHttpServer web;
        QVERIFY(web.listen());
        web.setReply("/first", {200, "text/html", "<title>First</title>"});
        web.setReply("/second", {200, "text/html", "<title>Second</title>"});
        const QString first = web.url("/first").toString();
        const QString second = web.url("/second").toString();
        ChatMessage message = sent(QStringLiteral("看 %1 和 %2").arg(first, second));
        QList<ChatMessage> updated;
        const std::optional<LinkPreviewContent> content =
            await(LinkPreviewEntry::getFirstLinkPreviewContent(
                message, [&updated](const ChatMessage& m) { updated.append(m); }));
        QVERIFY(content.has_value());
        // The update is waited for on its own, since storing may finish after the content has been
        // returned.
        QTRY_COMPARE(updated.size(), 1);
        const std::optional<LocalCustomDataModel> stored =
            LocalCustomDataModel::fromText(storedLocalData(message.msgID));
        QVERIFY(stored);
        QCOMPARE(stored->url, first);
        QCOMPARE(stored->title, QStringLiteral("First"));
        QCOMPARE(web.hits("/second"), 0);
    }

    void aTextWithoutAddressGivesNothing() {
        ChatMessage message = sent(QStringLiteral("没有链接"));
        QVERIFY(!await(LinkPreviewEntry::getFirstLinkPreviewContent(message, {})));
        // A message without a text element must be handled like one whose text has no address.
        message.textElem.reset();
        QVERIFY(!await(LinkPreviewEntry::getFirstLinkPreviewContent(message, {})));
    }

private:
    // The helper returns a value, so it cannot use QVERIFY, which returns from a void function.
    // Ending the program keeps a test from going on with a message that was not sent.
    ChatMessage sent(const QString& text) {
        const std::optional<ChatMessage> message =
            KitFixture::sendText(m_session->kitClient(), kPeer, QString(), text);
        if (!message) qFatal("could not send");
        return *message;
    }
    QString storedLocalData(const QString& msgID) {
        const auto found = await(m_session->kitClient().messageManager().findMessages({msgID}));
        if (!found.ok() || !found.data || found.data->isEmpty()) return QStringLiteral("<none>");
        return found.data->first().localCustomData;
    }

    std::unique_ptr<KitFixture> m_session;
};

LUMORA_TEST_MAIN(LinkStoreTest)
#include "tst_link_store.moc"
