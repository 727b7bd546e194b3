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
};

LUMORA_TEST_MAIN(AppIndexHookTest)
#include "tst_app_index_hook.moc"
