// The me page (the own card, the account pages, logout) and the quick collection card (texts
// into the input box, records sent into the chat, in that order against onClose), against the
// in-process server.

#include "business_logic/kui_chat_separate_view_model.h"
#include "chat/chat_service.h"
#include "kit_fixture.h"
#include "neighbour_test_util.h"
#include "src/pages/collection/widgets/quick_collection_card.h"
#include "src/pages/me/my_profile.h"
#include "src/pages/privacy_security_settings_page.h"
#include "src/provider/collection_provider.h"
#include "src/routes.h"
#include "src/switch_account.h"
#include "test_main.h"
#include "test_server.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "utils/toast_utils.h"
#include "view/app_lock_setting.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

const QString kMeMePage = QStringLiteral("nmc_me");
const QString kPeerMePage = QStringLiteral("nmc_peer");

QVariantMap collectionMePage(int id, int type, const QString& content,
                             const QString& mediaUrl = {}) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("type"), type},
            {QStringLiteral("content"), content},
            {QStringLiteral("media_url"), mediaUrl}};
}

}  // namespace

class TestMeAndCollections : public QObject {
    Q_OBJECT

    std::unique_ptr<KitFixture> m_kit;

    RecordingMessageListener* peerListener() const {
        return static_cast<RecordingMessageListener*>(m_kit->peerListener(kPeerMePage));
    }

    static QWidget* rowWith(QuickCollectionCard* card, const QString& content) {
        for (QWidget* row : card->findChildren<QWidget*>(QStringLiteral("quickCollectionRow"))) {
            auto* label = row->findChild<QLabel*>(QStringLiteral("quickCollectionContent"));
            if (label && label->text() == content && row->isVisibleTo(card)) return row;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() {
        m_kit = std::make_unique<KitFixture>();
        QVERIFY(m_kit->signIn(kMeMePage));
        QVERIFY(m_kit->waitForSelfInfo());
        ToastUtils::resetForTests();
        CollectionProvider::instance().setItems({});
    }

    void cleanup() {
        CollectionProvider::instance().setItems({});
        m_kit.reset();
    }

    void cardShowsTheSignedInUser() {
        NeighbourWindow window(false, 800, 600);
        auto* page = new MyProfile;
        window.embed(page);
        QTRY_COMPARE(page->userIDText(), QStringLiteral("ID: ") + kMeMePage);
        QVERIFY(!page->userText().isEmpty());
        saveNeighbourShot(window.navigator(), QStringLiteral("my_profile_800x600"));
    }

    void buttonsReachTheAccountPages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pageClass");
        QTest::newRow("switch account")
            << QStringLiteral("switchAccountButton")
            << QString::fromLatin1(SwitchAccountPage::staticMetaObject.className());
        QTest::newRow("account and security")
            << QStringLiteral("privacySecurityButton")
            << QString::fromLatin1(PrivacySecuritySettingsPage::staticMetaObject.className());
        QTest::newRow("app lock") << QStringLiteral("appLockSettingButton")
                                  << QString::fromLatin1(
                                         AppLockSettingPage::staticMetaObject.className());
    }

    void buttonsReachTheAccountPages() {
        QFETCH(QString, button);
        QFETCH(QString, pageClass);
        NeighbourWindow window(false, 800, 600);
        auto* page = new MyProfile;
        window.embed(page);
        QTest::mouseClick(page->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_COMPARE(window.navigator()->depth(), 2);
        QCOMPARE(QString::fromLatin1(window.navigator()->currentPage()->metaObject()->className()),
                 pageClass);
    }

    void logoutSignsOutAndLeavesForTheLogin() {
        NeighbourWindow window(false, 800, 600);
        auto* page = new MyProfile;
        window.embed(page);
        QSignalSpy routed(&Routes::instance(), &Routes::changed);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("logoutButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(routed.count(), 1);
        const auto user = await(m_kit->kitClient().getLoginUser());
        QVERIFY(user.data.value_or(QString()).isEmpty());
    }

    void listShowsAndFilters() {
        NeighbourWindow window(false, 800, 600);
        KIMUIKitChatController controller;
        auto* card = new QuickCollectionCard([]() {}, &controller);
        window.embed(card);
        QVERIFY(
            card->findChild<QLabel*>(QStringLiteral("quickCollectionEmpty"))->isVisibleTo(card));
        CollectionProvider::instance().setItems(
            {collectionMePage(1, 1, QStringLiteral("明天十点开会")),
             collectionMePage(2, 4, QStringLiteral("项目文档")),
             collectionMePage(3, 3, QStringLiteral("语音 3''"))});
        QCOMPARE(card->shownCollections().size(), 3);
        QVERIFY(
            !card->findChild<QLabel*>(QStringLiteral("quickCollectionEmpty"))->isVisibleTo(card));
        window.navigator()->resize(800, 500);
        saveNeighbourShot(window.navigator(), QStringLiteral("quick_collection_card_800x500"));
        card->findChild<QLineEdit*>(QStringLiteral("quickCollectionSearch"))
            ->setText(QStringLiteral("文档"));
        QCOMPARE(card->shownCollections().size(), 1);
        QVERIFY(rowWith(card, QStringLiteral("项目文档")));
        QVERIFY(!rowWith(card, QStringLiteral("明天十点开会")));
    }

    void tapPutsTextsIntoTheBoxThenCloses_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("text") << 1 << true;
        QTest::newRow("link: its title") << 4 << true;
        QTest::newRow("picture") << 2 << false;
        QTest::newRow("voice") << 3 << false;
    }

    void tapPutsTextsIntoTheBoxThenCloses() {
        QFETCH(int, type);
        QFETCH(bool, pasted);
        NeighbourWindow window(false, 800, 600);
        KIMUIKitChatController controller;
        KIMUIKitInputTextFieldController textField;
        controller.attach(nullptr, &textField, nullptr);
        QStringList events;
        auto* card = new QuickCollectionCard(
            [&]() { events.append(QStringLiteral("close:") + textField.textFieldValue()); },
            &controller);
        window.embed(card);
        CollectionProvider::instance().setItems({collectionMePage(
            7, type, QStringLiteral("周报模板"), QStringLiteral("https://example.invalid/x"))});
        QWidget* row = rowWith(card, QStringLiteral("周报模板"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        if (pasted) {
            QCOMPARE(textField.textFieldValue(), QStringLiteral("周报模板"));
            // The text is in the box before the sheet closes.
            QCOMPARE(events, QStringList{QStringLiteral("close:周报模板")});
        } else {
            QVERIFY(events.isEmpty());
            QVERIFY(textField.textFieldValue().isEmpty());
            QCOMPARE(ToastUtils::lastShownText(), QuickCollectionCard::kCannotPasteText);
        }
    }

    void sendClosesFirstThenSends() {
        ChatClient* peer = m_kit->addPeer(kPeerMePage, QStringLiteral("同事"),
                                          std::make_unique<RecordingMessageListener>());
        QVERIFY(peer);
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, kPeerMePage);
        KIMUIKitChatController controller;
        controller.attach(&model, nullptr, nullptr);
        NeighbourWindow window(false, 800, 600);
        QStringList events;
        auto* card = new QuickCollectionCard(
            [&]() {
                events.append(
                    QStringLiteral("close, sent so far: %1").arg(peerListener()->messages.size()));
            },
            &controller);
        window.embed(card);
        CollectionProvider::instance().setItems(
            {collectionMePage(1, 1, QStringLiteral("收藏的原文"))});
        QWidget* row = rowWith(card, QStringLiteral("收藏的原文"));
        QVERIFY(row);
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("quickCollectionSend")),
                          Qt::LeftButton);
        QCOMPARE(events, QStringList{QStringLiteral("close, sent so far: 0")});
        QTRY_COMPARE(peerListener()->messages.size(), 1);
        const ChatMessage& got = peerListener()->messages.first();
        QCOMPARE(got.elemType, 1);
        // Collections go without the cipher of typed texts.
        QCOMPARE(got.textElem ? got.textElem->text : QString(), QStringLiteral("收藏的原文"));
        model.dispose();
    }

    void sendOfOtherKinds_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("mediaUrl");
        QTest::addColumn<QString>("toast");
        QTest::newRow("voice") << 3 << QString() << QuickCollectionCard::kCannotSendText;
        QTest::newRow("file") << 5 << QString() << QuickCollectionCard::kCannotSendText;
        QTest::newRow("picture without address") << 2 << QString() << QString();
        QTest::newRow("picture from a refused address")
            << 2 << QStringLiteral("file:///etc/passwd")
            << QuickCollectionCard::kImageDownloadFailedText;
    }

    void sendOfOtherKinds() {
        QFETCH(int, type);
        QFETCH(QString, mediaUrl);
        QFETCH(QString, toast);
        NeighbourWindow window(false, 800, 600);
        KIMUIKitChatController controller;
        int closed = 0;
        auto* card = new QuickCollectionCard([&closed]() { ++closed; }, &controller);
        window.embed(card);
        CollectionProvider::instance().setItems(
            {collectionMePage(9, type, QStringLiteral("别的收藏"), mediaUrl)});
        QWidget* row = rowWith(card, QStringLiteral("别的收藏"));
        QVERIFY(row);
        QTest::mouseClick(row->findChild<QPushButton*>(QStringLiteral("quickCollectionSend")),
                          Qt::LeftButton);
        QCOMPARE(closed, 1);
        if (toast.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(ToastUtils::lastShownText().isEmpty());
        } else {
            QTRY_COMPARE(ToastUtils::lastShownText(), toast);
        }
    }
};

LUMORA_TEST_MAIN(TestMeAndCollections)

#include "tst_me_and_collections.moc"
