// The application's start-up hands the kit its decryption for the local index: an encrypted
// message from a peer is found by a word of its plain text, through the kit's search model.

#include "business_logic/kui_search_view_model.h"
#include "config.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "search_session.h"
#include "src/kui_kit_demo_app.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/utils/message_encryption.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class AppIndexHookTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encryptedMessageIsFoundByAPlainWord() {
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        SearchSession session;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lumora.env"));
        QVERIFY(session.server().writeClientEnv(path));
        QVERIFY(IMDemoConfig::loadFile(path));
        QVERIFY(!KUISearchViewModel::textForIndex());
        KUIKitDemoApp::applyConfiguration();
        QVERIFY(KUISearchViewModel::textForIndex());

        QVERIFY(session.signIn(QStringLiteral("ah_me")));
        QVERIFY(session.receiveTexts(QStringLiteral("ah_peer"),
                                     {QStringLiteral("the treasure is under the oak")},
                                     QStringLiteral("Peer"), true));
        auto* model = serviceLocator.get<KUISearchViewModel>();
        await(model->searchMsgByKey(QStringLiteral("treasure"), true));
        QCOMPARE(model->totalMsgCount(), 1);
        const ChatMessage hit = model->msgResultList().first().messageList.first();
        // Found by its plain word, kept as it travelled.
        QVERIFY(MessageEncryption::isEncrypted(hit.textElem->text));
        QCOMPARE(MessageEncryption::decrypt(hit.textElem->text),
                 QStringLiteral("the treasure is under the oak"));
        KUISearchViewModel::setTextForIndex({});
    }

    // The program hands its decryption over at start, before the kit has a chat client; the
    // client the kit gets later indexes with it: sent and received texts are found by their
    // words and never by their cipher text.
    void decryptionHandedOverBeforeTheClientExists() {
        ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lumora.env"));
        std::unique_ptr<SearchSession> session;
        {
            // The configuration names the server, so the server comes first; its client is
            // installed only once the hook is there.
            TestServer server;
            QVERIFY(server.writeClientEnv(path));
        }
        QVERIFY(IMDemoConfig::loadFile(path));
        KUIKitDemoApp::applyConfiguration();
        QVERIFY(KUISearchViewModel::textForIndex());
        session = std::make_unique<SearchSession>();
        QVERIFY(session->server().writeClientEnv(path));
        QVERIFY(IMDemoConfig::loadFile(path));

        QVERIFY(session->signIn(QStringLiteral("ah_me")));
        QVERIFY(session->receiveTexts(QStringLiteral("ah_peer"),
                                      {QStringLiteral("alpha arrives encrypted")},
                                      QStringLiteral("Peer"), true));
        auto* model = serviceLocator.get<KUISearchViewModel>();
        await(model->searchMsgByKey(QStringLiteral("alpha"), true));
        QCOMPARE(model->totalMsgCount(), 1);
        const ChatMessage hit = model->msgResultList().first().messageList.first();
        QVERIFY(MessageEncryption::isEncrypted(hit.textElem->text));
        // A piece of the cipher text matches nothing.
        await(model->searchMsgByKey(hit.textElem->text.left(12), true));
        QCOMPARE(model->totalMsgCount(), 0);
        KUISearchViewModel::setTextForIndex({});
    }
};

LUMORA_TEST_MAIN(AppIndexHookTest)
#include "tst_app_index_hook.moc"
