// The collections (store, server API, the collections page and the quick-send card), the me page
// and the pages behind it, against the in-process server.

#include "../app_conversation/conversation_env.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "fake_http_server.h"
#include "managers/update_manager.h"
#include "manual_clock.h"
#include "neighbour_test_util.h"
#include "preferences.h"
#include "src/about.h"
#include "src/logic/chat_logic.h"
#include "src/pages/appearance_settings_page.h"
#include "src/pages/chat_background_setting_page.h"
#include "src/pages/collection/my_collections_page.h"
#include "src/pages/collection/widgets/collection_tile.h"
#include "src/pages/collection/widgets/quick_collection_card.h"
#include "src/pages/font_setting_page.h"
#include "src/pages/me/my_profile.h"
#include "src/provider/chat_background_model.h"
#include "src/provider/collection_provider.h"
#include "src/provider/local_setting.h"
#include "src/repository/collection_repository.h"
#include "src/routes.h"
#include "src/user_detail_info/user_detail_info.h"
#include "src/wallet.h"
#include "test_main.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "utils/http_utils.h"
#include "utils/toast_utils.h"
#include "view/app_lock_setting.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>

namespace {

using json = nlohmann::ordered_json;

ChatMessage textMessageMePage(const QString& text) {
    ChatMessage message;
    message.elemType = int(ElemType::kText);
    message.msgID = QStringLiteral("m-") + text.left(8);
    message.textElem = TextContent{text};
    return message;
}

ChatMessage imageMessageMePage(QList<std::pair<int, QString>> variants) {
    ChatMessage message;
    message.elemType = int(ElemType::kImage);
    message.groupID = QStringLiteral("g1");
    ImageContent image;
    for (const auto& [type, url] : variants) {
        ImageVariant variant;
        variant.type = type;
        variant.url = url;
        image.imageList.append(variant);
    }
    message.imageElem = image;
    return message;
}

CollectionModel collectionMePage(const QString& id, int type, const QString& content,
                                 const QString& mediaUrl = {}) {
    CollectionModel model;
    model.id = id;
    model.type = type;
    model.content = content;
    model.media_url = mediaUrl;
    return model;
}

// Pictures go to $LUMORA_SCREENSHOT_DIR/me when it is set.
void shotMePage(QWidget* widget, const QString& name) {
    const QString base = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (base.isEmpty()) return;
    const QString dir = base + QStringLiteral("/me");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QDialog* openDialogMePage(const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top);
            dialog && dialog->objectName() == name && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

}  // namespace

class TestMeAndCollections : public QObject {
    Q_OBJECT

    std::unique_ptr<ConversationEnv> m_env;

    CollectionProvider& provider() { return CollectionProvider::instance(); }

    // Stores `count` texts "收藏 1".. through the real client path.
    void addTexts(int count) {
        for (int i = 1; i <= count; ++i) {
            QVERIFY(await(CollectionRepository::instance().addCollection(
                QStringLiteral("收藏 %1").arg(i), QString(), QString(), QStringLiteral("private"),
                1)));
        }
    }

    // Replaces the requests of the repository: records them, answers with `answer`.
    QList<std::pair<QString, json>> m_sent;
    void fakeRequests(std::function<ServerReply(const QString&, const json&)> answer) {
        CollectionRepository::instance().setRequest(
            [this, answer](QString path, json body) -> QCoro::Task<ServerReply> {
                m_sent.append({path, body});
                co_return answer(path, body);
            });
    }

    static ServerReply replyMePage(int status, json body) {
        ServerReply reply;
        reply.statusCode = status;
        reply.body = std::move(body);
        return reply;
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<ConversationEnv>();
        QVERIFY(m_env->start());
        ToastUtils::resetForTests();
        ChatLogic::resetBackend();
        CollectionRepository::instance().resetForTests();
        provider().resetForTests();
        MyProfile::clearCachedCustomAccount();
        m_sent.clear();
    }

    void cleanup() {
        KUIKitWidePopup::closeWidePopup();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(top)) top->deleteLater();
        }
        CollectionRepository::instance().resetForTests();
        provider().resetForTests();
        m_env.reset();
    }

    // --- the record and the server API -------------------------------------------------------

    void rowsReadByTheirJsonTypes_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("toast");
        QTest::newRow("rows in an object") << R"({"rows": [{"id": 1}]})" << 1 << QString();
        QTest::newRow("plain array") << R"([{"id": 1}, {"id": 2}])" << 2 << QString();
        QTest::newRow("unknown key") << R"({"items": [{"id": 1}]})" << 0 << QString();
        QTest::newRow("list present but null")
            << R"({"list": null, "rows": [{"id": 1}]})" << 0 << QString();
        QTest::newRow("type as a text")
            << R"([{"id": 1, "type": "2"}])" << 0 << CollectionRepository::kListFailedText;
        QTest::newRow("element not an object")
            << R"([3])" << 0 << CollectionRepository::kListFailedText;
    }
    void rowsReadByTheirJsonTypes() {
        QFETCH(QString, data);
        QFETCH(int, rows);
        QFETCH(QString, toast);
        fakeRequests([data](const QString&, const json&) {
            return replyMePage(500, json{{"code", 200}, {"data", json::parse(data.toStdString())}});
        });
        const QList<CollectionModel> got =
            await(CollectionRepository::instance().getCollections(1));
        QCOMPARE(got.size(), rows);
        QCOMPARE(ToastUtils::lastShownText(), toast);
    }

    void rowDefaults() {
        const CollectionModel model = CollectionModel::fromJson(json{{"id", 7}, {"type", 2}});
        QCOMPARE(model.id, QStringLiteral("7"));
        QCOMPARE(model.type, 2);
        QVERIFY(model.content.isEmpty() && model.media_url.isEmpty());
        QCOMPARE(model.sort, 0);
        QCOMPARE(CollectionModel::fromJson(json{{"id", "9"}}).type, CollectionModel::kText);
    }

    // An id that is not a number is never sent as 0: left out, and no call when none is left.
    void idsThatDoNotParseAreNotSent() {
        addTexts(2);
        await(provider().loadCollections(true));
        QCOMPARE(provider().collections().size(), 2);
        const QString first = provider().collections().at(0).id;
        QVERIFY(!await(CollectionRepository::instance().deleteCollection(QStringLiteral("abc"))));
        QCOMPARE(ToastUtils::lastShownText(), CollectionRepository::kDeleteFailedText);
        QVERIFY(!await(CollectionRepository::instance().batchDeleteCollections(
            {QStringLiteral("x"), QStringLiteral("y")})));
        QCOMPARE(ToastUtils::lastShownText(), CollectionRepository::kBatchDeleteFailedText);
        QVERIFY(await(provider().batchDeleteCollections({QStringLiteral("x"), first})));
        await(provider().loadCollections(true));
        QCOMPARE(provider().collections().size(), 1);
        QVERIFY(provider().collections().at(0).id != first);
    }

    void addTellsWhetherTheServerStoredIt() {
        // Stored: "已收藏" and the item is in the list under its category.
        QWidget page;
        ChatLogic logic(&page);
        await(logic.addToCollection(textMessageMePage(QStringLiteral("记一下"))));
        QCOMPARE(ToastUtils::lastShownText(), ChatLogic::kCollectedText);
        QCOMPARE(provider().collections().size(), 1);
        QCOMPARE(provider().collections().at(0).content, QStringLiteral("记一下"));
        QCOMPARE(provider().collections().at(0).source_type, QStringLiteral("private"));
        // Refused by the server (too long): its reason, and no "已收藏".
        ToastUtils::resetForTests();
        await(logic.addToCollection(textMessageMePage(QString(6000, QLatin1Char('x')))));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("收藏内容过长"));
        QCOMPARE(provider().collections().size(), 1);
    }

    void imageAndLinkMessagesAreStored() {
        const ChatMessage image =
            imageMessageMePage({{2, QStringLiteral("https://x.invalid/small")},
                                {1, QStringLiteral("https://x.invalid/big")}});
        QVERIFY(await(provider().addCollection(image)));
        ChatMessage link;
        link.elemType = int(ElemType::kCustom);
        link.customElem = CustomContent{QStringLiteral("{\"businessID\":\"user_card\"}"), {}, {}};
        QVERIFY(await(provider().addCollection(link)));
        ChatMessage notJson = link;
        notJson.customElem = CustomContent{QStringLiteral("not json"), {}, {}};
        QVERIFY(!await(provider().addCollection(notJson)));
        QCOMPARE(provider().collections().size(), 2);
        const CollectionModel& picture = provider().collections().at(0);
        QCOMPARE(picture.type, CollectionModel::kImage);
        QCOMPARE(picture.media_url, QStringLiteral("https://x.invalid/big"));
        QCOMPARE(picture.source_type, QStringLiteral("group"));
        QCOMPARE(provider().collections().at(1).content, QStringLiteral("链接"));
        ChatMessage voice;
        voice.elemType = int(ElemType::kSound);
        voice.soundElem = SoundContent{};
        voice.soundElem->duration = 7;
        QCOMPARE(CollectionProvider::collectionOf(voice)->content, QStringLiteral("语音 7''"));
    }

    // --- the provider ----------------------------------------------------------------------------

    void pagingEndsWithAShortPage() {
        addTexts(25);
        await(provider().loadCollections(true));
        QCOMPARE(provider().collections().size(), 20);
        QVERIFY(provider().hasMore());
        QCOMPARE(provider().currentPage(), 2);
        await(provider().loadCollections());
        QCOMPARE(provider().collections().size(), 25);
        QVERIFY(!provider().hasMore());
    }

    // A refresh drops the reply of a next-page load started before it.
    void refreshDropsLateReplies() {
        addTexts(25);
        await(provider().loadCollections(true));
        QCOMPARE(provider().collections().size(), 20);
        auto nextPage = provider().loadCollections();
        auto refresh = provider().loadCollections(true);
        await(std::move(nextPage));
        await(std::move(refresh));
        QCOMPARE(provider().collections().size(), 20);
        QCOMPARE(provider().currentPage(), 2);
        QVERIFY(!provider().isLoading());
        QVERIFY(provider().hasMore());
    }

    void categoryAndSearch() {
        ManualClock clock;
        addTexts(1);
        QVERIFY(await(provider().addCollection(
            imageMessageMePage({{0, QStringLiteral("https://x.invalid/p")}}))));
        provider().setCategory(CollectionCategory::image);
        QCOMPARE(provider().displayCollections().size(), 1);
        provider().setCategory(CollectionCategory::all);
        QSignalSpy changed(&provider(), &CollectionProvider::changed);
        for (const QString& word : {QStringLiteral("收"), QStringLiteral("收藏"),
                                    QStringLiteral("收藏 "), QStringLiteral("收藏 1")}) {
            provider().search(word);
            clock.advance(100);
        }
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider().displayCollections().size(), 2);
        clock.advance(CollectionProvider::kSearchPauseMs);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(provider().displayCollections().size(), 1);
    }

    void reorderIsStoredAndSurvivesAReload() {
        addTexts(3);
        await(provider().loadCollections(true));
        const QStringList before = {provider().collections().at(0).id,
                                    provider().collections().at(1).id,
                                    provider().collections().at(2).id};
        QVERIFY(await(provider().reorderCollections(0, 2)));
        await(provider().loadCollections(true));
        QCOMPARE(provider().collections().at(0).id, before.at(1));
        QCOMPARE(provider().collections().at(1).id, before.at(0));
        QCOMPARE(provider().collections().at(2).id, before.at(2));
    }

    // More loaded collections than one call takes go in several calls, none refused.
    void longReorderGoesInParts() {
        json rows = json::array();
        for (int i = 1; i <= 1001; ++i) rows.push_back(json{{"id", i}, {"sort", i}});
        fakeRequests([rows](const QString& path, const json&) {
            if (path.endsWith(QLatin1String("/list")))
                return replyMePage(200, json{{"code", 0}, {"data", rows}});
            return replyMePage(200, json{{"code", 0}});
        });
        await(provider().loadCollections(true));
        QCOMPARE(provider().collections().size(), 1001);
        m_sent.clear();
        QVERIFY(await(provider().reorderCollections(0, 1001)));
        QCOMPARE(m_sent.size(), 3);
        int sent = 0;
        for (const auto& [path, body] : m_sent) {
            QVERIFY(body["updates"].size() <= std::size_t(CollectionRepository::kMaxSortUpdates));
            sent += int(body["updates"].size());
        }
        QCOMPARE(sent, 1001);
        QCOMPARE(provider().collections().last().id, QStringLiteral("1"));
    }

    // A reorder the server refused is not left as saved: the error, then the server's order.
    void refusedReorderIsReloaded() {
        fakeRequests([](const QString& path, const json&) {
            if (path.endsWith(QLatin1String("/list")))
                return replyMePage(200,
                                   json{{"code", 0},
                                        {"data", json::array({json{{"id", 1}, {"sort", 1}},
                                                              json{{"id", 2}, {"sort", 2}}})}});
            return replyMePage(200, json{{"code", 400}, {"message", "参数错误"}});
        });
        await(provider().loadCollections(true));
        QVERIFY(!await(provider().reorderCollections(0, 2)));
        QCOMPARE(ToastUtils::lastShownText(), CollectionRepository::kFailedText);
        QCOMPARE(provider().collections().at(0).id, QStringLiteral("1"));
    }

    // --- the collections page --------------------------------------------------------------------

    void collectionsPageListsFiltersAndDeletes() {
        addTexts(3);
        QVERIFY(await(provider().addCollection(
            imageMessageMePage({{0, QStringLiteral("https://x.invalid/p")}}))));
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyCollectionsPage;
        window.embed(page);
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 4);
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("loading_indicator")) == nullptr);
        shotMePage(window.navigator(), QStringLiteral("my_collections_1200x800"));
        // A text shows its text twice in normal mode.
        CollectionTile* text = page->list()->findChildren<CollectionTile*>().first();
        QCOMPARE(text->titleText(), text->subtitleText());
        // Dragging only on the whole list.
        QVERIFY(page->canReorder());
        provider().setCategory(CollectionCategory::image);
        QVERIFY(!page->canReorder());
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 1);
        QVERIFY(
            page->list()->findChildren<QWidget*>(QStringLiteral("collectionDragHandle")).isEmpty());
        const QString firstId = provider().collections().at(0).id;
        page->dropRow(0, 2);
        QCOMPARE(provider().collections().at(0).id, firstId);
        provider().setCategory(CollectionCategory::all);
        // Positions beyond the list are clamped; the loading row is no place.
        page->dropRow(0, 99);
        QTRY_COMPARE(provider().collections().last().id, firstId);

        // Swipe delete asks first; cancelling sends nothing.
        page->swipeDelete(firstId);
        QTRY_VERIFY(openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QTest::mouseClick(openDialogMePage(QStringLiteral("collectionDeleteDialog"))
                              ->findChild<QPushButton*>(QStringLiteral("collectionDeleteCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(!openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QCOMPARE(provider().collections().size(), 4);
        page->swipeDelete(firstId);
        QTRY_VERIFY(openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QTest::mouseClick(openDialogMePage(QStringLiteral("collectionDeleteDialog"))
                              ->findChild<QPushButton*>(QStringLiteral("collectionDeleteConfirm")),
                          Qt::LeftButton);
        QTRY_COMPARE(ToastUtils::lastShownText(), MyCollectionsPage::kDeletedText);
        QCOMPARE(provider().collections().size(), 3);

        // Batch mode: disabled with nothing selected, the count between the brackets.
        QTest::mouseClick(page->batchButton(), Qt::LeftButton);
        QCOMPARE(page->batchButton()->text(), QStringLiteral("完成"));
        QVERIFY(!page->batchDeleteButton()->isEnabled());
        const auto checks =
            page->list()->findChildren<QCheckBox*>(QStringLiteral("collectionCheck"));
        QCOMPARE(checks.size(), 3);
        checks.at(0)->setChecked(true);
        checks.at(1)->setChecked(true);
        QCOMPARE(page->batchDeleteButton()->text(), QStringLiteral("删除 (2)"));
        shotMePage(window.navigator(), QStringLiteral("my_collections_batch_1200x800"));
        await(page->deleteSelected());
        QVERIFY(page->selectedIds().isEmpty());
        QCOMPARE(provider().collections().size(), 1);
        window.navigator()->resize(390, 844);
        QApplication::processEvents();
        shotMePage(window.navigator(), QStringLiteral("my_collections_390x844"));
    }

    void pageReopensWithTheStoreFilter() {
        provider().setCategory(CollectionCategory::image);
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyCollectionsPage;
        window.embed(page);
        QVERIFY(page->searchField()->text().isEmpty());
        bool imageChipSelected = false;
        for (auto* chip : page->findChildren<QPushButton*>(QStringLiteral("collectionChip"))) {
            if (chip->property("selected").toBool())
                imageChipSelected = chip->text() == QStringLiteral("图片");
        }
        QVERIFY(imageChipSelected);
        QTRY_VERIFY(
            page->findChild<QLabel*>(QStringLiteral("collectionEmptyText"))->isVisibleTo(page));
    }

    void dateTexts() {
        const QDateTime now = QDateTime(QDate(2026, 3, 7), QTime(18, 0));
        QCOMPARE(MyCollectionsPage::formatDate(0, now), QString());
        QCOMPARE(MyCollectionsPage::formatDate(
                     QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toSecsSinceEpoch(), now),
                 QStringLiteral("09:05"));
        QCOMPARE(MyCollectionsPage::formatDate(
                     QDateTime(QDate(2024, 3, 7), QTime(9, 5)).toSecsSinceEpoch(), now),
                 QStringLiteral("2024-03-07"));
    }

    // --- the quick-send card --------------------------------------------------------------------

    void cardShowsTheStoreAndPastes() {
        addTexts(2);
        NeighbourWindow window(false, 800, 600);
        KIMUIKitChatController controller;
        KIMUIKitInputTextFieldController textField;
        controller.attach(nullptr, &textField, nullptr);
        int closed = 0;
        auto* card = new QuickCollectionCard([&closed]() { ++closed; }, &controller);
        window.embed(card);
        QTRY_COMPARE(card->shownCollections().size(), 2);
        window.navigator()->resize(800, 500);
        shotMePage(window.navigator(), QStringLiteral("quick_collection_card_800x500"));
        card->pasteCollection(card->shownCollections().at(0));
        QCOMPARE(textField.textFieldValue(), QStringLiteral("收藏 1"));
        QCOMPARE(closed, 1);
        card->pasteCollection(collectionMePage(QStringLiteral("9"), 3, QStringLiteral("语音 3''")));
        QCOMPARE(ToastUtils::lastShownText(), QuickCollectionCard::kCannotPasteText);
        QCOMPARE(closed, 1);
    }

    // A picture is fetched over http and https only and sent only when it decodes as one.
    void pictureSendNeedsAPicture_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file address") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("served bytes that are no picture") << QStringLiteral("served");
    }
    void pictureSendNeedsAPicture() {
        QFETCH(QString, url);
        FakeHttpServer web;
        QVERIFY(web.listen());
        FakeHttpServer::Response notAPicture;
        notAPicture.body = "<html>not a picture</html>";
        web.respondWith(notAPicture);
        if (url == QLatin1String("served")) url = web.baseUrl() + QStringLiteral("/p.png");
        NeighbourWindow window(false, 800, 600);
        KIMUIKitChatController controller;
        auto* card = new QuickCollectionCard([]() {}, &controller);
        window.embed(card);
        card->sendCollection(
            collectionMePage(QStringLiteral("5"), 2, QStringLiteral("[图片]"), url));
        QTRY_COMPARE(ToastUtils::lastShownText(), QuickCollectionCard::kImageDownloadFailedText);
    }

    // --- the me page and its pages ---------------------------------------------------------------

    void mePageShowsTheCustomAccountOfThisUserOnly() {
        // An account cached for someone else is not shown.
        Preferences::instance().setString(MyProfile::kCustomAccountKey, QStringLiteral("别人的号"));
        Preferences::instance().setString(MyProfile::kCustomAccountOwnerKey,
                                          QStringLiteral("other"));
        AppRequestOptions save;
        save.data = json{{"im_user_id", m_env->me.chatID.toStdString()}, {"im_acc", "my_acc_1"}};
        save.isEncrypt = true;
        const ServerReply saved = await(
            appRequest(IMDemoConfig::appApiBase() + QStringLiteral("/api/v1"),
                       QStringLiteral("post"), QStringLiteral("/chat/save-im-user-mapping"), save));
        QVERIFY2(saved.code() == 200 || saved.code() == 0, qPrintable(saved.message()));
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyProfile;
        window.embed(page);
        QVERIFY(page->userIDText() != QStringLiteral("ID: 别人的号"));
        QTRY_COMPARE(page->userIDText(), QStringLiteral("ID: my_acc_1"));
        QCOMPARE(Preferences::instance()
                     .getString(MyProfile::kCustomAccountOwnerKey)
                     .value_or(QString()),
                 m_env->me.chatID);
        shotMePage(window.navigator(), QStringLiteral("me_page_1200x800"));
        window.navigator()->resize(390, 844);
        QApplication::processEvents();
        shotMePage(window.navigator(), QStringLiteral("me_page_390x844"));
    }

    void menuRowsOpenTheirPages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pageClass");
        QTest::newRow("collections")
            << QStringLiteral("myCollectionsButton")
            << QString::fromLatin1(MyCollectionsPage::staticMetaObject.className());
        QTest::newRow("wallet") << QStringLiteral("walletButton")
                                << QString::fromLatin1(WalletPage::staticMetaObject.className());
        QTest::newRow("appearance")
            << QStringLiteral("appearanceButton")
            << QString::fromLatin1(AppearanceSettingsPage::staticMetaObject.className());
        QTest::newRow("about") << QStringLiteral("aboutButton")
                               << QString::fromLatin1(About::staticMetaObject.className());
        QTest::newRow("own details")
            << QStringLiteral("myProfileAvatarButton")
            << QString::fromLatin1(UserDetailInfo::staticMetaObject.className());
    }
    void menuRowsOpenTheirPages() {
        QFETCH(QString, button);
        QFETCH(QString, pageClass);
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyProfile;
        window.embed(page);
        QTest::mouseClick(page->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_COMPARE(window.navigator()->depth(), 2);
        QWidget* opened = window.navigator()->currentPage();
        QCOMPARE(QString::fromLatin1(opened->metaObject()->className()), pageClass);
        QApplication::processEvents();
        shotMePage(window.navigator(), button + QStringLiteral("_1200x800"));
        window.navigator()->resize(390, 844);
        QApplication::processEvents();
        shotMePage(window.navigator(), button + QStringLiteral("_390x844"));
    }

    void logoutAsksAndClearsTheCachedAccount() {
        Preferences::instance().setString(MyProfile::kCustomAccountKey, QStringLiteral("acc"));
        Preferences::instance().setString(MyProfile::kCustomAccountOwnerKey, m_env->me.chatID);
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyProfile;
        window.embed(page);
        QSignalSpy routed(&Routes::instance(), &Routes::changed);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("logoutButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(openDialogMePage(QStringLiteral("logoutDialog")));
        openDialogMePage(QStringLiteral("logoutDialog"))
            ->findChild<QPushButton*>(QStringLiteral("logoutCancel"))
            ->click();
        QTRY_VERIFY(!openDialogMePage(QStringLiteral("logoutDialog")));
        QCOMPARE(routed.count(), 0);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("logoutButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(openDialogMePage(QStringLiteral("logoutDialog")));
        openDialogMePage(QStringLiteral("logoutDialog"))
            ->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))
            ->click();
        QTRY_COMPARE(routed.count(), 1);
        QVERIFY(!Preferences::instance().contains(MyProfile::kCustomAccountKey));
    }

    void fiveQuickTapsOpenTheAppLock() {
        ManualClock clock;
        NeighbourWindow window(false, 1200, 800);
        auto* about = new About;
        window.embed(about);
        QCOMPARE(about->versionText(), QStringLiteral("1.0.8"));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!about->tapVersion());
            clock.advance(1000);
        }
        clock.advance(1);
        QVERIFY(!about->tapVersion());
        QCOMPARE(about->tapCount(), 1);
        for (int i = 0; i < 3; ++i) {
            clock.advance(1000);
            QVERIFY(!about->tapVersion());
        }
        clock.advance(1000);
        QVERIFY(about->tapVersion());
        QTRY_COMPARE(window.navigator()->depth(), 2);
        QVERIFY(qobject_cast<AppLockSettingPage*>(window.navigator()->currentPage()));
    }

    // The update row asks the local server's feed; this server serves none.
    void updateRowChecksTheLocalServer() {
        const QString env = m_env->dir.filePath(QStringLiteral("update.env"));
        QVERIFY(m_env->server().writeClientEnv(env));
        QFile file(env);
        QVERIFY(file.open(QIODevice::Append));
        file.write(QStringLiteral("\nUPDATE_FEED_URL=%1/ipa/1/version.json\n")
                       .arg(m_env->server().restBase())
                       .toUtf8());
        file.close();
        QVERIFY(IMDemoConfig::loadFile(env));
        NeighbourWindow window(false, 1200, 800);
        auto* about = new About;
        window.embed(about);
        QSignalSpy reported(&UpdateManager::instance(), &UpdateManager::reported);
        QTest::mouseClick(about->findChild<QWidget*>(QStringLiteral("aboutUpdateRow")),
                          Qt::LeftButton);
        QTRY_COMPARE(reported.count(), 1);
        QCOMPARE(reported.first().first().toString(),
                 QStringLiteral("检查失败：配置文件不存在 (404)"));
        QVERIFY(window.navigator()->findChild<QLabel*>(QStringLiteral("updateSnackBar")));
    }

    void fontSizePage() {
        if (!LocalSetting::instance().fontSize()) {
            // Never stored: the page stands at 16.
            NeighbourWindow fresh(false, 1200, 800);
            auto* first = new FontSettingPage;
            fresh.embed(first);
            QCOMPARE(first->sizeLabel()->text(), QStringLiteral("中"));
        }
        NeighbourWindow window(false, 1200, 800);
        auto* page = new FontSettingPage;
        window.embed(page);
        QStringList labels;
        for (int stop = 0; stop < 8; ++stop) {
            page->slider()->setValue(stop);
            labels.append(page->sizeLabel()->text());
            QCOMPARE(LocalSetting::instance().fontSize().value_or(0),
                     FontSettingPage::fontSizes().at(stop));
        }
        QCOMPARE(labels, FontSettingPage::fontLabels());
        QCOMPARE(FontSettingPage::labelForFontSize(15), QStringLiteral("标准"));
        page->slider()->setValue(3);
        shotMePage(window.navigator(), QStringLiteral("font_size_1200x800"));
    }

    // A stored picture that is gone shows no preview.
    void backgroundPreview() {
        NeighbourWindow window(false, 1200, 800);
        auto* page = new ChatBackgroundSettingPage;
        window.embed(page);
        await(ChatBackgroundModel::instance().setBackgroundToSystem());
        QVERIFY(page->showsPreview());
        shotMePage(window.navigator(), QStringLiteral("chat_background_1200x800"));
        await(ChatBackgroundModel::instance().setBackgroundToImage(
            QStringLiteral("/nonexistent/bg.png")));
        QVERIFY(!page->showsPreview());
        ChatBackgroundSettingPage::picker() = [](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        await(page->pickImage());
        QCOMPARE(ChatBackgroundModel::instance().path().value_or(QString()),
                 QStringLiteral("/nonexistent/bg.png"));
        await(ChatBackgroundModel::instance().setBackgroundToDefault());
        QVERIFY(!page->showsPreview());
    }
};

LUMORA_TEST_MAIN(TestMeAndCollections)

#include "tst_me_and_collections.moc"
