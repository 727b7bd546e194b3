// The collections (store, server API, the collections page and the quick-send card), the me page
// and the pages behind it, against the in-process server.

#include "../app_conversation/conversation_test_support.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "fake_http_server.h"
#include "managers/update_manager.h"
#include "manual_clock.h"
#include "neighbour_test_support.h"
#include "picture_bytes.h"
#include "preferences.h"
#include "src/about.h"
#include "src/kui_kit_demo_app.h"
#include "src/logic/chat_logic.h"
#include "src/pages/appearance_settings_page.h"
#include "src/pages/chat_background_setting_page.h"
#include "src/pages/collection/my_collections_page.h"
#include "src/pages/collection/widgets/collection_tile.h"
#include "src/pages/collection/widgets/quick_collection_card.h"
#include "src/pages/collection/widgets/scale_button.h"
#include "src/pages/font_setting_page.h"
#include "src/pages/me/my_profile.h"
#include "src/provider/chat_background_model.h"
#include "src/provider/collection_provider.h"
#include "src/provider/def_theme.h"
#include "src/provider/default_theme_data.h"
#include "src/provider/local_setting.h"
#include "src/repository/collection_repository.h"
#include "src/routes.h"
#include "src/user_detail_info/user_detail_info.h"
#include "src/wallet.h"
#include "src/widgets/progress_spinner.h"
#include "test_main.h"
#include "text_size_rows.h"
#include "ui/controller/kim_uikit_chat_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/widgets/image_cache.h"
#include "utils/http_utils.h"
#include "utils/toast_utils.h"
#include "view/app_lock_setting.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>

namespace {

using json = nlohmann::ordered_json;

// Exercises stored collections, the quick-send card, the me page and the pages behind it with real
// widgets. Provider, repository, toasts and preferences are shared objects that outlive a test, so
// init() starts a ConversationEnv and then clears them, and cleanup() resets repository and
// provider before the environment goes. Collections enter through addTexts() or
// provider().addCollection(); where a test needs a reply of its own choosing, fakeRequests()
// replaces the transport. Pages are placed in a NeighbourWindow and polled until loaded, and the
// free helpers find dialogs and sample colours from grabbed pictures.
ChatMessage textMessageMePage(const QString& text) {
    ChatMessage message;
    message.elemType = int(ElemType::kText);
    message.msgID = QStringLiteral("m-") + text.left(8);
    message.textElem = TextContent{text};
    return message;
}

// Takes (type, address) pairs and keeps their order, so a test can put the wanted variant behind
// another one. The group id makes the stored item's source "group", whereas textMessageMePage()
// sets none and its item is stored as "private".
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

// Builds a record in memory without storing it, for tests that hand one straight to a card or a
// tile.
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
    // With the variable unset no picture is written and the calling test goes on unchanged, so no
    // result may depend on these files.
    const QString base = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    if (base.isEmpty()) return;
    const QString dir = base + QStringLiteral("/me");
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A shown dialog of that name: a window of its own or a layer inside one.
QWidget* openDialogMePage(const QString& name) {
    // Hidden widgets are passed over, since a closed dialog can exist until its deferred deletion
    // runs. Callers poll this: a null result means that the dialog is not open yet or is gone
    // again.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name && top->isVisible()) return top;
        for (QWidget* layer : top->findChildren<QWidget*>(name))
            if (layer->isVisible()) return layer;
    }
    return nullptr;
}

// The colour drawn at `at` inside `part`, in a picture of `page` (a part scrolled out of it
// draws itself).
QColor colourAtMePage(const QImage& shot, QWidget* page, QWidget* part, const QPoint& at) {
    // `at` is in the part's own coordinates and `shot` is in the page's, hence the mapping. The
    // fallback picture is of the part alone, so there `at` is used unmapped.
    const QPoint inPage = part->mapTo(page, at);
    if (shot.rect().contains(inPage)) return shot.pixelColor(inPage);
    return part->grab().toImage().pixelColor(at);
}

// The ink of `part` as drawn in `shot`: the pixel that differs most from its top-left corner
// (the background it is drawn on).
QColor inkMePage(const QImage& shot, QWidget* page, QWidget* part) {
    const QRect box(part->mapTo(page, QPoint(0, 0)), part->size());
    const QColor ground = shot.pixelColor(box.topLeft());
    QColor ink = ground;
    // Starts below zero so that the first pixel, at distance 0, is taken and a part of one colour
    // returns that colour. Edge pixels of smoothed text lie between ground and ink, so the
    // farthest pixel comes from the core of a stroke.
    int farthest = -1;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The distance is the sum over the three channels. On white, ink #1D2129 (29, 33, 41)
            // scores 226 + 222 + 214 = 662, more than any blend of the two.
            const int d = qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) +
                          qAbs(c.blue() - ground.blue());
            if (d > farthest) {
                farthest = d;
                ink = c;
            }
        }
    }
    return ink;
}

// Each channel is held to the tolerance on its own, limits included, and alpha is ignored. With
// tolerance 30 the red of #2196F3, 33, accepts 3 to 63.
bool nearMePage(const QColor& a, const QColor& b, int tolerance = 6) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// One part of a page whose colour follows the colour set: a fill sampled at a point, or the ink
// of a text.
struct ThemeProbeMePage {
    // An object name, looked up below the page or matching the page itself.
    QString part;
    QPoint at;  // (-1, -1): the ink of the part
    // The colours expected under the light and the dark set, each compared within a tolerance.
    QColor light;
    QColor dark;
};

}  // namespace

// Lets the struct travel in a QVariant, the way addColumn() and QFETCH carry table data. The macro
// has to stand outside the namespace that holds the type.
Q_DECLARE_METATYPE(ThemeProbeMePage)

class TestMeAndCollections : public QObject {
    Q_OBJECT

    std::unique_ptr<ConversationEnv> m_env;

    CollectionProvider& provider() { return CollectionProvider::instance(); }

    // Stores `count` texts "收藏 1".. through the real client path.
    void addTexts(int count) {
        // Awaited one by one, so the server gets them in the order of their numbers. Tests count
        // on that: after addTexts(2) the first item shown by the quick card is "收藏 1".
        for (int i = 1; i <= count; ++i) {
            QVERIFY(await(CollectionRepository::instance().addCollection(
                QStringLiteral("收藏 %1").arg(i), QString(), QString(), QStringLiteral("private"),
                1)));
        }
    }

    // Replaces the requests of the repository: records them, answers with `answer`.
    QList<std::pair<QString, json>> m_sent;
    void fakeRequests(std::function<ServerReply(const QString&, const json&)> answer) {
        // Path and body are taken by value, so the coroutine's frame owns them. The request is
        // recorded before the answer is made, which means refused calls are counted too. The
        // lambda holds `this`, and cleanup() resets the repository before the next test.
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
        // The cached account sits in Preferences, so one left by an earlier test could show in the
        // header of the next me page.
        MyProfile::clearCachedCustomAccount();
        m_sent.clear();
    }

    void cleanup() {
        KUIKitWidePopup::closeWidePopup();
        // A dialog left open by a failed test would be found by openDialogMePage() in the next
        // one. deleteLater() leaves the deletion to the event loop, so the dialog is not destroyed
        // in the middle of its own work.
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
        // The key's presence decides, not its content: a null `list` gives no rows, is no error,
        // and does not fall through to `rows`.
        QTest::newRow("list present but null")
            << R"({"list": null, "rows": [{"id": 1}]})" << 0 << QString();
        // One field of the wrong type fails the whole list and shows the error text. It is neither
        // converted nor skipped.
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
            // HTTP status 500 goes with code 200 in the body on purpose. The rows are still read,
            // so success is judged by the body's code.
            return replyMePage(500, json{{"code", 200}, {"data", json::parse(data.toStdString())}});
        });
        const QList<CollectionModel> got =
            await(CollectionRepository::instance().getCollections(1));
        QCOMPARE(got.size(), rows);
        QCOMPARE(ToastUtils::lastShownText(), toast);
    }

    // A numeric id becomes the text "7", missing texts are empty, a missing sort is 0 and a
    // missing type is kText. A row with only an id is therefore still usable.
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
        // A bad id alone gives false and the error text, for the single call as for a batch in
        // which no id is a number.
        QVERIFY(!await(CollectionRepository::instance().deleteCollection(QStringLiteral("abc"))));
        QCOMPARE(ToastUtils::lastShownText(), CollectionRepository::kDeleteFailedText);
        QVERIFY(!await(CollectionRepository::instance().batchDeleteCollections(
            {QStringLiteral("x"), QStringLiteral("y")})));
        QCOMPARE(ToastUtils::lastShownText(), CollectionRepository::kBatchDeleteFailedText);
        // In a mixed batch "x" is dropped and the valid id still goes out, so the call succeeds.
        // The reload that follows reads the server's list, which shows that exactly the one item
        // went.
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
        // 6000 characters are more than the server takes. The toast was reset just before, so the
        // text compared next cannot be the one left by the first, successful add.
        await(logic.addToCollection(textMessageMePage(QString(6000, QLatin1Char('x')))));
        QCOMPARE(ToastUtils::lastShownText(), QStringLiteral("收藏内容过长"));
        QCOMPARE(provider().collections().size(), 1);
    }

    void imageAndLinkMessagesAreStored() {
        // The type 2 variant stands first and the type 1 variant second. The address stored must
        // be that of type 1, so the choice goes by type and not by position.
        const ChatMessage image =
            imageMessageMePage({{2, QStringLiteral("https://x.invalid/small")},
                                {1, QStringLiteral("https://x.invalid/big")}});
        QVERIFY(await(provider().addCollection(image)));
        ChatMessage link;
        link.elemType = int(ElemType::kCustom);
        link.customElem = CustomContent{QStringLiteral("{\"businessID\":\"user_card\"}"), {}, {}};
        QVERIFY(await(provider().addCollection(link)));
        // A copy that differs only in its data. A custom message whose data is not JSON is
        // refused, and the count of 2 below shows that it left no entry.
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
        // collectionOf() only converts, so nothing is stored here. The duration of 7 becomes part
        // of the content text.
        QCOMPARE(CollectionProvider::collectionOf(voice)->content, QStringLiteral("语音 7''"));
    }

    // --- the provider ----------------------------------------------------------------------------

    void pagingEndsWithAShortPage() {
        // 25 items make one full page of 20 and a short one of 5. currentPage() names the page to
        // ask for next, hence 2 after the first load. The short page is what turns hasMore() off,
        // without a further empty request.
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
        // A QCoro task runs at once up to its first suspension, so both loads are under way before
        // either is awaited. The next-page reply belongs to the list from before the refresh.
        auto nextPage = provider().loadCollections();
        auto refresh = provider().loadCollections(true);
        await(std::move(nextPage));
        await(std::move(refresh));
        // Were the late reply appended, there would be 25 items. The page number and the loading
        // flag must come from the refresh too, or the next load would skip a page or never start.
        QCOMPARE(provider().collections().size(), 20);
        QCOMPARE(provider().currentPage(), 2);
        QVERIFY(!provider().isLoading());
        QVERIFY(provider().hasMore());
    }

    void categoryAndSearch() {
        // Replaces real time, so the pause of the search passes only when the test advances the
        // clock.
        ManualClock clock;
        addTexts(1);
        QVERIFY(await(provider().addCollection(
            imageMessageMePage({{0, QStringLiteral("https://x.invalid/p")}}))));
        provider().setCategory(CollectionCategory::image);
        QCOMPARE(provider().displayCollections().size(), 1);
        provider().setCategory(CollectionCategory::all);
        // Created after the category switches, so their signals are not in the count.
        QSignalSpy changed(&provider(), &CollectionProvider::changed);
        for (const QString& word : {QStringLiteral("收"), QStringLiteral("收藏"),
                                    QStringLiteral("收藏 "), QStringLiteral("收藏 1")}) {
            // The words come 100 ms apart and each one starts the pause anew, so no filtering
            // happens while typing: no signal, and both items still shown.
            provider().search(word);
            clock.advance(100);
        }
        QCOMPARE(changed.count(), 0);
        QCOMPARE(provider().displayCollections().size(), 2);
        clock.advance(CollectionProvider::kSearchPauseMs);
        // One signal for four words: only the last, "收藏 1", is applied, and it matches the text
        // but not the picture.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(provider().displayCollections().size(), 1);
    }

    void reorderIsStoredAndSurvivesAReload() {
        addTexts(3);
        await(provider().loadCollections(true));
        const QStringList before = {provider().collections().at(0).id,
                                    provider().collections().at(1).id,
                                    provider().collections().at(2).id};
        // The target is a position in the list before the move. Taking the first of A, B, C to
        // position 2 puts it in front of C, which gives B, A, C. The reload replaces the local
        // list, so the order compared is the server's.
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
        // Drops the list request, so that only the sort calls are counted.
        m_sent.clear();
        // Target 1001 is one past the last index and means the end, so id 1 becomes the last item.
        // The 1001 updates leave in three calls, none above kMaxSortUpdates, and their sizes must
        // add up to 1001 again: no item is lost or sent twice at a seam.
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
            // Any path but the list is refused by the body's code under HTTP status 200, while the
            // list goes on answering 1, 2.
            return replyMePage(200, json{{"code", 400}, {"message", "参数错误"}});
        });
        await(provider().loadCollections(true));
        QVERIFY(!await(provider().reorderCollections(0, 2)));
        QCOMPARE(ToastUtils::lastShownText(), CollectionRepository::kFailedText);
        // Moving the first item behind the second would give 2, 1 locally. Finding 1 in front
        // shows that the list was fetched again after the refusal.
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
        // With a filter on, row numbers no longer match places in the whole list. Dragging is
        // therefore off, the handles are gone, and a dropRow() call made all the same leaves the
        // order as it was.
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
        // The same id again, now confirmed. The earlier cancel left all four items, so the drop to
        // three comes from this answer alone.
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
        // Two of the three rows are ticked. The button's text follows to "删除 (2)", and
        // deleteSelected() then has to empty the selection and leave a single item.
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
        // The category is set on the provider before a page exists, since it lives there and not
        // in the page. A new page has to mark the matching chip, while its search field starts
        // empty.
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
        // Nothing was stored in this test, so the list stays empty and the page shows its empty
        // text in place of rows.
        QTRY_VERIFY(
            page->findChild<QLabel*>(QStringLiteral("collectionEmptyText"))->isVisibleTo(page));
    }

    void dateTexts() {
        // The present moment is passed in, so the texts do not depend on the day of the run. A
        // time of 0 gives an empty text, a time on the same day hours and minutes, and one in
        // another year the full date.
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
        // Only the text field is attached, which is all that pasting needs. The first argument,
        // the chat model, stays null.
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
        // An item of this type has no text to put into the field. The card tells so in a toast and
        // stays open, hence `closed` is still 1.
        card->pasteCollection(collectionMePage(QStringLiteral("9"), 3, QStringLiteral("语音 3''")));
        QCOMPARE(ToastUtils::lastShownText(), QuickCollectionCard::kCannotPasteText);
        QCOMPARE(closed, 1);
    }

    // A picture is fetched over http and https only and sent only when it decodes as one.
    void pictureSendNeedsAPicture_data() {
        // Both rows end in the same toast for different reasons: the first address is neither http
        // nor https, and the second is fetched with success but its bytes decode to no picture.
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
        // The server's address is known only once it listens, so the table carries the word
        // "served" and the real address is put in here.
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
        // Stores the account on the server for this user. The cache set above belongs to "other",
        // so the two sources disagree and the page has to choose.
        save.data = json{{"im_user_id", m_env->me.chatID.toStdString()}, {"im_acc", "my_acc_1"}};
        save.isEncrypt = true;
        const ServerReply saved = await(
            appRequest(IMDemoConfig::appApiBase() + QStringLiteral("/api/v1"),
                       QStringLiteral("post"), QStringLiteral("/chat/save-im-user-mapping"), save));
        // Success may be reported as code 200 or as 0, and both count.
        QVERIFY2(saved.code() == 200 || saved.code() == 0, qPrintable(saved.message()));
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyProfile;
        window.embed(page);
        // Checked right after embedding, before the event loop has delivered a reply. This is the
        // moment at which a page that trusted the cache blindly would show the other user's
        // account.
        QVERIFY(page->userIDText() != QStringLiteral("ID: 别人的号"));
        QTRY_COMPARE(page->userIDText(), QStringLiteral("ID: my_acc_1"));
        // Loading the account also rewrites the cache's owner, so a later page for this user may
        // use the cached text.
        QCOMPARE(Preferences::instance()
                     .getString(MyProfile::kCustomAccountOwnerKey)
                     .value_or(QString()),
                 m_env->me.chatID);
        shotMePage(window.navigator(), QStringLiteral("me_page_1200x800"));
        window.navigator()->resize(390, 844);
        QApplication::processEvents();
        shotMePage(window.navigator(), QStringLiteral("me_page_390x844"));
    }

    // A custom account saved on the own account details page shows in the me page's header and
    // in its cache at once, while the details page is still open; the me page asks the server
    // again when the details page closes.
    void accountChangedOnTheDetailsPageReachesTheMePage_data() {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("desktop") << true;
        QTest::newRow("phone") << false;
    }
    void accountChangedOnTheDetailsPageReachesTheMePage() {
        QFETCH(bool, desktop);
        NeighbourWindow window(false, desktop ? 1200 : 420, desktop ? 800 : 860, desktop);
        auto* page = new MyProfile;
        window.embed(page);
        // No account has been saved yet, so the header falls back to the chat id. Waiting for it
        // makes the later change visible as a change.
        const QString shownBefore = QStringLiteral("ID: ") + m_env->me.chatID;
        QTRY_COMPARE(page->userIDText(), shownBefore);
        // A click on the avatar, where the user clicks.
        auto* avatarButton = page->findChild<QPushButton*>(QStringLiteral("myProfileAvatarButton"));
        const QPoint avatarAt = avatarButton->mapTo(page, avatarButton->rect().center());
        // childAt() returns the topmost child at that point. If a layer lay over the avatar, it
        // would be found here instead, while a click sent straight to the button would still work
        // and hide the fault.
        QWidget* hit = page->childAt(avatarAt);
        QVERIFY2(hit == avatarButton, hit ? qPrintable(hit->objectName()) : "nothing");
        // Watched from the moment the details page is shown: its account may load while the
        // wait for the page is still under way.
        bool accountLoaded = false;
        Navigator* navigator = window.navigator();
        // Connected before the click, because accountLoaded is sent once and could be missed by a
        // connection made after the wait for the page. Each connection has a widget as its context
        // and ends with it.
        connect(navigator, &Navigator::currentChanged, page, [navigator, &accountLoaded]() {
            if (auto* shown = qobject_cast<UserDetailInfo*>(navigator->currentPage())) {
                connect(shown, &UserDetailInfo::accountLoaded, shown,
                        [&accountLoaded]() { accountLoaded = true; });
            }
        });
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(page, avatarAt));
        QTRY_COMPARE(window.navigator()->depth(), 2);
        auto* details = qobject_cast<UserDetailInfo*>(window.navigator()->currentPage());
        QVERIFY(details);
        // The account has to be there before editAccount() opens the sheet, so that a load
        // finishing late cannot get in the way of the new text.
        QTRY_VERIFY_WITH_TIMEOUT(accountLoaded, 10000);
        details->editAccount();
        QWidget* sheet = details->openSheet();
        QVERIFY(sheet);
        sheet->findChild<QLineEdit*>(QStringLiteral("userDetailSheetField"))
            ->setText(QStringLiteral("me_renamed_1"));
        QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("userDetailSheetConfirm")),
                          Qt::LeftButton);
        QTRY_COMPARE(ToastUtils::lastShownText(), QStringLiteral("修改成功"));
        QTRY_COMPARE(page->userIDText(), QStringLiteral("ID: me_renamed_1"));
        QCOMPARE(
            Preferences::instance().getString(MyProfile::kCustomAccountKey).value_or(QString()),
            QStringLiteral("me_renamed_1"));
        // The details page is still the current one, so header and cache were updated by the save
        // itself and not by the page closing.
        QCOMPARE(window.navigator()->currentPage(), details);
        // Changed elsewhere meanwhile: the me page learns it when the details page closes.
        AppRequestOptions save;
        save.data =
            json{{"im_user_id", m_env->me.chatID.toStdString()}, {"im_acc", "me_renamed_2"}};
        save.isEncrypt = true;
        // Changes the account on the server behind the application's back, so no local signal can
        // tell the me page about it.
        const ServerReply saved = await(
            appRequest(IMDemoConfig::appApiBase() + QStringLiteral("/api/v1"),
                       QStringLiteral("post"), QStringLiteral("/chat/save-im-user-mapping"), save));
        QVERIFY2(saved.code() == 200 || saved.code() == 0, qPrintable(saved.message()));
        // Gives a wrong early update time to appear. The old text must still stand, so that the
        // change after pop() can be put down to the new request.
        QTest::qWait(100);
        QCOMPARE(page->userIDText(), QStringLiteral("ID: me_renamed_1"));
        window.navigator()->pop();
        QTRY_COMPARE(page->userIDText(), QStringLiteral("ID: me_renamed_2"));
        QCOMPARE(
            Preferences::instance().getString(MyProfile::kCustomAccountKey).value_or(QString()),
            QStringLiteral("me_renamed_2"));
        shotMePage(window.navigator(), desktop ? QStringLiteral("me_page_renamed_1200x800")
                                               : QStringLiteral("me_page_renamed_420x860"));
    }

    // In the desktop home's me pane a click on the avatar reaches its button.
    void avatarTakesClicksInTheHome() {
        NeighbourWindow window(true, 1200, 800);
        auto* home = qobject_cast<HomePageWideScreen*>(window.base());
        QVERIFY(home);
        home->setTabIndex(2);
        QApplication::processEvents();
        QTest::qWait(200);
        MyProfile* page = nullptr;
        // The home may hold more than one MyProfile, and only the one on show can take a click.
        for (MyProfile* candidate : home->findChildren<MyProfile*>()) {
            if (candidate->isVisible()) page = candidate;
        }
        QVERIFY(page);
        auto* avatarButton = page->findChild<QPushButton*>(QStringLiteral("myProfileAvatarButton"));
        const QPoint at = avatarButton->mapTo(window.navigator(), avatarButton->rect().center());
        QWidget* hit = window.navigator()->childAt(at);
        QVERIFY2(hit == avatarButton,
                 hit ? qPrintable(QString::fromLatin1(hit->metaObject()->className()) +
                                  QLatin1Char(' ') + hit->objectName())
                     : "nothing");
        // Sent to the native window and not to the button, so Qt itself finds the widget under the
        // point, as it does for a user's click.
        QTest::mouseClick(window.navigator()->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(window.navigator()->depth(), 2);
        QVERIFY(qobject_cast<UserDetailInfo*>(window.navigator()->currentPage()));
    }

    void menuRowsOpenTheirPages_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pageClass");
        // Class names are taken from the meta objects, so renaming a page class needs no change to
        // the texts here.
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
        // Compares the exact class name, so a subclass of the expected page would not pass.
        QCOMPARE(QString::fromLatin1(opened->metaObject()->className()), pageClass);
        QApplication::processEvents();
        shotMePage(window.navigator(), button + QStringLiteral("_1200x800"));
        window.navigator()->resize(390, 844);
        QApplication::processEvents();
        shotMePage(window.navigator(), button + QStringLiteral("_390x844"));
    }

    void logoutAsksAndClearsTheCachedAccount() {
        Preferences::instance().setString(MyProfile::kCustomAccountKey, QStringLiteral("acc"));
        // The cache belongs to the user who is signed in, so it is a valid entry and only the
        // logout can be the reason for its removal.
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
        // Cancelling must not change the route. The same spy goes on counting, so the 1 after the
        // second dialog belongs to the confirmed logout alone.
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
        // Four taps at distances of 1000 ms count as one series. The loop ends with another 1000
        // ms and the next line adds 1, so the following tap comes 1001 ms after the last one: too
        // late, and the count starts again at 1.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!about->tapVersion());
            clock.advance(1000);
        }
        clock.advance(1);
        QVERIFY(!about->tapVersion());
        QCOMPARE(about->tapCount(), 1);
        // Taps two to four of the new series, each exactly 1000 ms after the one before and so
        // still in time. Only the fifth returns true and opens the page.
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
        // The leading line break keeps the new entry on a line of its own, even if the written
        // file does not end with one.
        file.write(QStringLiteral("\nUPDATE_FEED_URL=%1/ipa/1/version.json\n")
                       .arg(m_env->server().restBase())
                       .toUtf8());
        file.close();
        // The changed address must be loaded before the click, as the check reads the feed's
        // address from the configuration.
        QVERIFY(IMDemoConfig::loadFile(env));
        NeighbourWindow window(false, 1200, 800);
        auto* about = new About;
        window.embed(about);
        QSignalSpy reported(&UpdateManager::instance(), &UpdateManager::reported);
        QTest::mouseClick(about->findChild<QWidget*>(QStringLiteral("aboutUpdateRow")),
                          Qt::LeftButton);
        QTRY_COMPARE(reported.count(), 1);
        // The address points to a file this server does not have, so the one expected report is
        // the 404 text. It must also appear in the window as a snack bar.
        QCOMPARE(reported.first().first().toString(),
                 QStringLiteral("检查失败：配置文件不存在 (404)"));
        QVERIFY(window.navigator()->findChild<QLabel*>(QStringLiteral("updateSnackBar")));
    }

    void fontSizePage() {
        // The stored size can remain from an earlier test or run, so the default is checked only
        // while none is stored. The loop below stores sizes, which is why this comes first.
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
            // Moving the slider stores the size at once, with no confirmation, and the label
            // follows. After the eight stops the collected labels must equal the page's own list,
            // in order.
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

    // At the largest text size the system's picture dialog, opened from "从相册选择", keeps the
    // system's font: every label of it shows its whole text.
    void backgroundPickerKeepsTheSystemSize() {
        const std::optional<double> before = LocalSetting::instance().fontSize();
        // The size and the text scale are shared by the whole application. The guard also runs
        // when a failed check leaves the function early, so later tests do not inherit size 26.
        const auto restore = qScopeGuard([before]() {
            LocalSetting::instance().setFontSize(before.value_or(16));
            KUIKitDemoApp::applyTextScale();
        });
        LocalSetting::instance().setFontSize(26);
        KUIKitDemoApp::applyTextScale();
        NeighbourWindow window(false, 1200, 800);
        auto* page = new ChatBackgroundSettingPage;
        window.embed(page);
        QTest::mouseClick(page->findChild<QWidget*>(QStringLiteral("backgroundRow2")),
                          Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window.navigator()->findChild<QFileDialog*>()) &&
                    dialog->isVisible());
        QApplication::processEvents();
        QCOMPARE(dialog->font().pointSizeF(),
                 QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF());
        // Shows that the application font really was enlarged. Without this the equality above
        // would also hold if the scaling had done nothing.
        QVERIFY(QApplication::font().pointSizeF() > dialog->font().pointSizeF());
        int labels = 0;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // Hidden and empty labels have no text that could be cut. The count makes sure that at
            // least one label was measured, or the loop could pass without checking anything.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            ++labels;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <=
                         label->contentsRect().width(),
                     qPrintable(label->text()));
        }
        QVERIFY(labels > 0);
        saveTestScreenshot(dialog, QStringLiteral("chat_background_picker_font_26"));
        dialog->reject();
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(ChatBackgroundModel::instance().backgroundType(),
                 ChatBackgroundModel::kTypeDefault);
    }

    // A stored picture that is gone shows no preview.
    void backgroundPreview() {
        const auto systemPicker = ChatBackgroundSettingPage::picker();
        // picker() hands out a reference to a shared function, so the original has to be put back
        // even when a check fails.
        const auto restore =
            qScopeGuard([systemPicker]() { ChatBackgroundSettingPage::picker() = systemPicker; });
        NeighbourWindow window(false, 1200, 800);
        auto* page = new ChatBackgroundSettingPage;
        window.embed(page);
        await(ChatBackgroundModel::instance().setBackgroundToSystem());
        QVERIFY(page->showsPreview());
        shotMePage(window.navigator(), QStringLiteral("chat_background_1200x800"));
        // The path is stored although no file exists there. The preview depends on the picture,
        // not on the setting alone.
        await(ChatBackgroundModel::instance().setBackgroundToImage(
            QStringLiteral("/nonexistent/bg.png")));
        QVERIFY(!page->showsPreview());
        // Stands for a user who closes the picker without choosing. pickImage() must then leave
        // the stored path alone and not clear it.
        ChatBackgroundSettingPage::picker() = [](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        await(page->pickImage());
        QCOMPARE(ChatBackgroundModel::instance().path().value_or(QString()),
                 QStringLiteral("/nonexistent/bg.png"));
        await(ChatBackgroundModel::instance().setBackgroundToDefault());
        QVERIFY(!page->showsPreview());
    }

    // --- what came with the pages' finer points ------------------------------------------------

    // The header collapses as the list scrolls: 280 px down to the pinned 56 px bar, its content
    // drifting up and fading out over the second half.
    void headerCollapsesToTheBar_data() {
        // The height is 280 minus the offset but never below 56: offset 168 gives 112, and offset
        // 400 stays at 56. The whole way is 224, and the fade runs over its second half from 112
        // to 224, so at 168 the opacity is 1 - 56 / 112 = 0.5, while at 100 it has not begun.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("expanded") << 0 << 280 << 1.0;
        QTest::newRow("partly") << 100 << 180 << 1.0;
        QTest::newRow("half faded") << 168 << 112 << 0.5;
        QTest::newRow("pinned bar") << 224 << 56 << 0.0;
        QTest::newRow("far down") << 400 << 56 << 0.0;
    }
    void headerCollapsesToTheBar() {
        QFETCH(int, offset);
        QFETCH(int, height);
        QFETCH(qreal, opacity);
        NeighbourWindow window(false, 1200, 500);
        auto* page = new MyProfile;
        window.embed(page);
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        // A scroll bar limits setValue() to its range. With a shorter list the row for 400 would
        // silently test a smaller offset.
        QVERIFY2(bar->maximum() >= 400, qPrintable(QString::number(bar->maximum())));
        bar->setValue(offset);
        QApplication::processEvents();
        QCOMPARE(page->headerHeight(), height);
        QVERIFY(qAbs(page->headerOpacity() - opacity) < 0.01);
        // Pinned at the top, over the whole width of the list.
        QWidget* header = page->findChild<QWidget*>(QStringLiteral("myProfileCard"));
        QCOMPARE(header->mapTo(page, QPoint(0, 0)).y(), 0);
        QCOMPARE(header->width(), page->scrollArea()->viewport()->width());
        // Once faded, the avatar under the bar takes no click.
        auto* avatar = page->findChild<QPushButton*>(QStringLiteral("myProfileAvatarButton"));
        QCOMPARE(avatar->isVisibleTo(page), opacity > 0.0);
        if (offset == 0 || offset == 224) {
            shotMePage(window.navigator(),
                       QStringLiteral("me_page_header_%1_1200x500").arg(offset));
        }
    }

    // The wheel over the header scrolls the list under it.
    void wheelOverTheHeaderScrolls() {
        NeighbourWindow window(false, 1200, 500);
        auto* page = new MyProfile;
        window.embed(page);
        QWidget* header = page->findChild<QWidget*>(QStringLiteral("myProfileCard"));
        const QPoint at(20, 20);
        // An angle of -120 is one notch of a wheel towards the user, which scrolls down. The event
        // goes straight to the header, so the list moves only if the header passes it on.
        QWheelEvent wheel(at, header->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(header, &wheel);
        QVERIFY(page->scrollArea()->verticalScrollBar()->value() > 0);
        QVERIFY(page->headerHeight() < MyProfile::kHeaderHeight);
    }

    // Switching the colour set while a page is open redraws every part of it in the new set.
    void pagesFollowTheTheme_data() {
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<QList<ThemeProbeMePage>>("probes");
        const QColor white(Qt::white);
        const QColor lightText(0xFF000000);
        const QColor darkText(0xFFDCDDDE);
        const QColor lightBar(0xFFF9F9F9);
        const QColor darkBar(0xFF202225);
        // The page's own ground is sampled at y 288, just below the expanded header of 280 px. A
        // point further up would hit the header card instead.
        QTest::newRow("me")
            << QStringLiteral("me")
            << QList<ThemeProbeMePage>{
                   {QStringLiteral("myProfileCard"), QPoint(10, 10), white, QColor(0xFF1E1E1E)},
                   {QStringLiteral("myProfileMenuCard"), QPoint(4, 4), white, QColor(0xFF1E1E1E)},
                   {QStringLiteral("logoutButton"), QPoint(30, 4), white, QColor(0xFF1E1E1E)},
                   {QStringLiteral("myProfilePage"), QPoint(5, 288), QColor(0xFFF5F7FA),
                    QColor(0xFF111111)},
                   {QStringLiteral("homeUserLabel"), QPoint(-1, -1), QColor(0xFF1D2129), white},
                   {QStringLiteral("menuRowTitle"), QPoint(-1, -1), QColor(0xFF1D2129), white}};
        QTest::newRow("appearance")
            << QStringLiteral("appearance")
            << QList<ThemeProbeMePage>{
                   {QStringLiteral("appBar"), QPoint(80, 4), lightBar, darkBar},
                   {QStringLiteral("settingsCard"), QPoint(8, 40), white, QColor(0xFF1C1C1E)},
                   {QStringLiteral("appearanceSettingsPage"), QPoint(5, 300), QColor(0xFFF2F2F7),
                    QColor(Qt::black)},
                   {QStringLiteral("title"), QPoint(-1, -1), lightText, darkText}};
        QTest::newRow("font size")
            << QStringLiteral("font")
            << QList<ThemeProbeMePage>{
                   {QStringLiteral("appBar"), QPoint(80, 4), lightBar, darkBar},
                   {QStringLiteral("fontSettingPage"), QPoint(5, 500), QColor(0xFFF3F3F3),
                    QColor(0xFF202225)},
                   {QStringLiteral("fontLargeA"), QPoint(-1, -1), lightText, darkText}};
        QTest::newRow("chat background")
            << QStringLiteral("background")
            << QList<ThemeProbeMePage>{
                   {QStringLiteral("appBar"), QPoint(80, 4), lightBar, darkBar},
                   {QStringLiteral("backgroundCard"), QPoint(8, 28), white, QColor(0xFF1C1C1E)},
                   {QStringLiteral("chatBackgroundSettingPage"), QPoint(5, 700), QColor(0xFFF2F2F7),
                    QColor(Qt::black)},
                   {QStringLiteral("backgroundTitle"), QPoint(-1, -1), lightText, darkText}};
    }
    void pagesFollowTheTheme() {
        QFETCH(QString, pageName);
        QFETCH(QList<ThemeProbeMePage>, probes);
        DefaultThemeData& themes = DefaultThemeData::instance();
        // The theme is shared by the whole application, so the light set is restored however the
        // test ends.
        const auto restore = qScopeGuard([&themes]() { themes.setTheme(DefTheme::light()); });
        themes.setTheme(DefTheme::light());
        NeighbourWindow window(false, 1200, 800);
        QWidget* page = nullptr;
        if (pageName == QLatin1String("me")) page = new MyProfile;
        if (pageName == QLatin1String("appearance")) page = new AppearanceSettingsPage;
        if (pageName == QLatin1String("font")) page = new FontSettingPage;
        if (pageName == QLatin1String("background")) page = new ChatBackgroundSettingPage;
        QVERIFY(page);
        window.embed(page);
        // The same page goes from light to dark and back without being built again. The last round
        // catches a part that follows the switch only once or in one direction.
        for (const bool dark : {false, true, false}) {
            themes.setTheme(dark ? DefTheme::dark() : DefTheme::light());
            QApplication::processEvents();
            const QImage shot = page->grab().toImage();
            shotMePage(page,
                       QStringLiteral("theme_%1_%2_1200x800")
                           .arg(pageName, dark ? QStringLiteral("dark") : QStringLiteral("light")));
            for (const ThemeProbeMePage& probe : probes) {
                // findChild() searches below the page and never returns the page itself, so a
                // probe naming the page is matched by its object name first.
                QWidget* part =
                    probe.part == page->objectName() ? page : page->findChild<QWidget*>(probe.part);
                QVERIFY2(part, qPrintable(probe.part));
                const QColor want = dark ? probe.dark : probe.light;
                const QColor got = probe.at.x() < 0 ? inkMePage(shot, page, part)
                                                    : colourAtMePage(shot, page, part, probe.at);
                // Text gets the wider tolerance of 40, because smoothed strokes may not reach the
                // full colour at any pixel. Plain fills have to be within 6.
                QVERIFY2(nearMePage(got, want, probe.at.x() < 0 ? 40 : 6),
                         qPrintable(QStringLiteral("%1 %2: %3, wanted %4")
                                        .arg(probe.part, dark ? "dark" : "light", got.name(),
                                             want.name())));
            }
        }
    }

    // A picture that is still loading shows a ring over the grey square, filled as far as the
    // download came once its size is known; the picture replaces it.
    void loadingPictureShowsItsProgress() {
        FakeHttpServer web;
        QVERIFY(web.listen());
        FakeHttpServer::Response picture;
        picture.body = encodedPicture(QSize(64, 48), "PNG", QColor(0xFF2196F3));
        web.respondWith(picture);
        const QString url = web.baseUrl() + QStringLiteral("/ring.png");
        // The spy is in place before the tile is made, so no progress signal of the real download
        // is missed.
        QSignalSpy progress(&ImageCache::instance(), &ImageCache::downloadProgress);
        CollectionTile tile(collectionMePage(QStringLiteral("1"), 2, QStringLiteral("[图片]"), url),
                            {}, {}, nullptr, false);
        // Asked for before the event loop runs again, so the download cannot have finished. No
        // size is known yet, and the ring therefore has no progress value.
        ProgressSpinner* ring = tile.loadingRing();
        QVERIFY(ring);
        QCOMPARE(ring->size(),
                 QSize(CollectionTile::kThumbRingSide, CollectionTile::kThumbRingSide));
        QVERIFY(!ring->progress());
        // Half of the bytes of this address came: half of the ring; another address: nothing.
        Q_EMIT ImageCache::instance().downloadProgress(QUrl(url), 50, 100);
        // 50 of 100 bytes give 0.5. The signal for another address that follows must leave this
        // value alone, because all tiles listen to one shared cache.
        QCOMPARE(ring->progress().value_or(-1), 0.5);
        Q_EMIT ImageCache::instance().downloadProgress(QUrl(QStringLiteral("http://x.invalid/o")),
                                                       90, 100);
        QCOMPARE(ring->progress().value_or(-1), 0.5);
        QTRY_VERIFY(tile.showsThumbnail());
        QVERIFY(!tile.loadingRing());
        // The real download told its size.
        bool sized = false;
        for (const QList<QVariant>& args : progress) {
            // The third argument is the total size. It has to match the served body, which shows
            // that real downloads give the ring a size to work with and not just the signals sent
            // by hand above.
            if (args.at(0).toUrl() == QUrl(url) && args.at(2).toLongLong() == picture.body.size())
                sized = true;
        }
        QVERIFY(sized);
    }

    // The dragged row lifts off and follows the pointer; its place stays open until the drop.
    void draggedRowFollowsThePointer() {
        addTexts(3);
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyCollectionsPage;
        window.embed(page);
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 3);
        QApplication::processEvents();
        const QStringList before = {provider().collections().at(0).id,
                                    provider().collections().at(1).id,
                                    provider().collections().at(2).id};
        QList<QWidget*> handles =
            page->list()->findChildren<QWidget*>(QStringLiteral("collectionDragHandle"));
        QCOMPARE(handles.size(), 3);
        QWidget* handle = handles.first();
        QWidget* row = nullptr;
        // Climbs from the handle to the row that holds it. The walk goes on to the top, so the
        // outermost widget of that name is the one kept.
        for (QWidget* up = handle; up; up = up->parentWidget()) {
            if (up->objectName() == QLatin1String("collectionSwipeRow")) row = up;
        }
        QVERIFY(row);
        const int rowHeight = row->height();
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
        QLabel* proxy = page->dragProxy();
        QVERIFY(proxy);
        // The card itself lifts off, where it was.
        QWidget* card = row->findChild<QWidget*>(QStringLiteral("collectionCard"));
        // The card and the lifted picture have different parents, so the card's place is mapped
        // into the coordinates of the proxy's parent before the two are compared.
        const QRect cardBox(card->mapTo(proxy->parentWidget(), QPoint(0, 0)), card->size());
        QCOMPARE(proxy->geometry(), cardBox);
        // It shows the card: white inside, its title drawn.
        const QImage lifted = proxy->pixmap().toImage();
        QVERIFY(nearMePage(lifted.pixelColor(lifted.width() / 2, 4), QColor(Qt::white)));
        // The corner pixel is not fully opaque, so the picture keeps the card's rounded corners
        // and does not carry a square of background along.
        QVERIFY(lifted.pixelColor(0, 0).alpha() < 255);
        // The row stays in the layout and is only drawn with opacity 0. Were it hidden, the rows
        // below would move up and the gap would close.
        auto* gap = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
        QVERIFY(gap && gap->opacity() == 0.0);
        // Down by one and a half rows: the lifted row goes with the pointer.
        const QPoint below = grip + QPoint(0, rowHeight * 3 / 2);
        QTest::mouseMove(handle, below);
        QApplication::processEvents();
        // The picture moves by exactly the pointer's distance. Both sides use the same
        // whole-number arithmetic, so an odd row height rounds alike.
        QCOMPARE(proxy->y(), cardBox.top() + rowHeight * 3 / 2);
        shotMePage(window.navigator(), QStringLiteral("my_collections_dragging_1200x800"));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, below);
        // The lifted picture is gone as soon as the button is released, while the new order is
        // awaited. One and a half rows down puts A, B, C into the order B, A, C.
        QVERIFY(!page->dragProxy());
        QTRY_COMPARE(provider().collections().at(0).id, before.at(1));
        QCOMPARE(provider().collections().at(1).id, before.at(0));
        QCOMPARE(provider().collections().at(2).id, before.at(2));
    }

    // The questions before a swiped card goes and before "退出登录" signs out are layers of the
    // window, centred over a dim that covers the whole window, never native windows of their
    // own; a tap on the dim answers no.
    void questionIsALayerOfTheWindow_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("desktop");
        // Two questions in two window forms give four rows. Each is named after the dialog it
        // opens, and the same text is the object name to look for.
        for (const char* question : {"collectionDeleteDialog", "logoutDialog"}) {
            QTest::addRow("%s phone", question)
                << QString::fromLatin1(question) << QSize(420, 860) << false;
            QTest::addRow("%s desktop", question)
                << QString::fromLatin1(question) << QSize(1200, 800) << true;
        }
    }
    void questionIsALayerOfTheWindow() {
        QFETCH(QString, question);
        QFETCH(QSize, windowSize);
        QFETCH(bool, desktop);
        const bool deleting = question == QLatin1String("collectionDeleteDialog");
        NeighbourWindow window(false, windowSize.width(), windowSize.height(), desktop);
        // Counts route changes in both cases: neither question may sign out when it is answered
        // with no.
        QSignalSpy routed(&Routes::instance(), &Routes::changed);
        if (deleting) {
            addTexts(2);
            auto* page = new MyCollectionsPage;
            window.embed(page);
            QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 2);
            page->swipeDelete(provider().collections().at(0).id);
        } else {
            auto* page = new MyProfile;
            window.embed(page);
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("logoutButton")),
                              Qt::LeftButton);
        }
        QTRY_VERIFY(openDialogMePage(question));
        QWidget* dialog = openDialogMePage(question);
        QWidget* top = window.navigator();
        QVERIFY(!dialog->isWindow());
        QCOMPARE(dialog->window(), top);
        // The dialog's parent is the dim layer. It has to start at the window's top-left corner
        // and have its full size, or parts of the page would stay bright and take clicks.
        QWidget* barrier = dialog->parentWidget();
        QCOMPARE(barrier->mapTo(top, QPoint(0, 0)), QPoint(0, 0));
        QCOMPARE(barrier->size(), top->size());
        const QRect box(dialog->mapTo(top, QPoint(0, 0)), dialog->size());
        // One pixel of difference is allowed, as an odd and an even width cannot share a centre in
        // whole pixels.
        QVERIFY(qAbs(box.center().x() - top->rect().center().x()) <= 1);
        QVERIFY(qAbs(box.center().y() - top->rect().center().y()) <= 1);
        const QImage shot = top->grab().toImage();
        shotMePage(top, QStringLiteral("%1_%2").arg(question).arg(windowSize.width()));
        QCOMPARE(QColor(shot.pixel(box.center().x(), box.top() + 4)), QColor(Qt::white));
        // The page's white is dimmed beside the box.
        QVERIFY(qGray(shot.pixel(box.center().x(), box.bottom() + 12)) < 160);
        // The bottom left corner of the dim, far from the centred box, so the click cannot land on
        // the dialog.
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, barrier->height() - 4));
        QTRY_VERIFY(!openDialogMePage(question));
        // A deletion or logout started by mistake would finish later than the dialog closes. The
        // wait gives it time to show in the counts below.
        QTest::qWait(200);
        if (deleting) QCOMPARE(provider().collections().size(), 2);
        QCOMPARE(routed.count(), 0);
    }

    // A mouse swipe of a row takes the press from its tile: after the dialog is cancelled the
    // card stands where it was and the tile at its full size.
    void cancelledMouseSwipeLeavesTheTileWhole() {
        addTexts(2);
        NeighbourWindow window(false, 600, 700);
        auto* page = new MyCollectionsPage;
        window.embed(page);
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 2);
        QApplication::processEvents();
        QWidget* row =
            page->list()->findChildren<QWidget*>(QStringLiteral("collectionSwipeRow")).first();
        auto* tile = row->findChild<CollectionTile*>();
        ScaleButton* pressable = tile->pressable();
        const QPoint start = pressable->rect().center();
        QTest::mousePress(pressable, Qt::LeftButton, {}, start);
        // Waits until the press has shrunk the tile, so that the swipe takes the press from a tile
        // that is really in its pressed state.
        QTRY_COMPARE(pressable->scale(), ScaleButton::kPressedScale);
        for (int step = 1; step <= 4; ++step) {
            // Built by hand so that each move reports the left button as held, which is what makes
            // it a drag. The four steps go to 1/5 up to 4/5 of the row's width: with 500 px that
            // is 100, 200, 300 and 400.
            QMouseEvent move(
                QEvent::MouseMove, QPointF(start - QPoint(row->width() * step / 5, 0)),
                pressable->mapToGlobal(QPointF(start - QPoint(row->width() * step / 5, 0))),
                Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pressable, &move);
        }
        QTest::mouseRelease(pressable, Qt::LeftButton, {}, start - QPoint(row->width() * 4 / 5, 0));
        QTRY_VERIFY(openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QTest::mouseClick(openDialogMePage(QStringLiteral("collectionDeleteDialog"))
                              ->findChild<QPushButton*>(QStringLiteral("collectionDeleteCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(!openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QCOMPARE(provider().collections().size(), 2);
        // 16 is the card's resting place in its row. Any other value would mean that the swipe
        // left it displaced after the cancel.
        QCOMPARE(row->findChild<QWidget*>(QStringLiteral("collectionCard"))->x(), 16);
        // The tile lost the press to the swipe and gets no ordinary release. It must still grow
        // back to 1.0, with its content filling it again.
        QTRY_COMPARE(pressable->scale(), 1.0);
        QCOMPARE(pressable->child()->size(), pressable->size());
        saveTestScreenshot(window.navigator(), QStringLiteral("collections_swipe_cancelled"));
    }

    // A finger swiping a row to the left asks before deleting; one that moves up or down scrolls
    // the list instead.
    void touchSwipeAsksAndTouchDragScrolls() {
        // Twelve rows are more than the 700 px window can show, and the scrolling half of the test
        // needs that.
        addTexts(12);
        NeighbourWindow window(false, 600, 700);
        auto* page = new MyCollectionsPage;
        window.embed(page);
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 12);
        QApplication::processEvents();
        QPointingDevice* finger = QTest::createTouchDevice();
        QList<QWidget*> rows =
            page->list()->findChildren<QWidget*>(QStringLiteral("collectionSwipeRow"));
        QWidget* row = rows.first();
        QWindow* win = window.navigator()->windowHandle();
        // Starts 40 px from the right edge, so there is room for a swipe to the left of three
        // quarters of the row. The point is mapped to the window because touch events are sent to
        // the native window.
        const QPoint start =
            row->mapTo(row->window(), QPoint(row->width() - 40, row->height() / 2));
        // Each statement sends its own event, as the temporary sequence is committed when it is
        // destroyed. Press, moves and release therefore arrive one after the other and not as a
        // single event.
        QTest::touchEvent(win, finger).press(0, start);
        QTest::touchEvent(win, finger).move(0, start - QPoint(row->width() / 4, 0));
        QTest::touchEvent(win, finger).move(0, start - QPoint(row->width() * 3 / 4, 0));
        QTest::touchEvent(win, finger).release(0, start - QPoint(row->width() * 3 / 4, 0));
        QTRY_VERIFY(openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QTest::mouseClick(openDialogMePage(QStringLiteral("collectionDeleteDialog"))
                              ->findChild<QPushButton*>(QStringLiteral("collectionDeleteCancel")),
                          Qt::LeftButton);
        QTRY_VERIFY(!openDialogMePage(QStringLiteral("collectionDeleteDialog")));
        QCOMPARE(provider().collections().size(), 12);
        QCOMPARE(row->findChild<QWidget*>(QStringLiteral("collectionCard"))->x(), 16);
        // Up by 150 px: the list follows the finger.
        QScrollBar* bar = page->list()->verticalScrollBar();
        // The bar must be able to go past 150, or the exact comparison below would meet the end of
        // the range.
        QVERIFY(bar->maximum() > 150);
        QCOMPARE(bar->value(), 0);
        const QPoint middle =
            row->mapTo(row->window(), QPoint(row->width() / 2, row->height() / 2));
        QTest::touchEvent(win, finger).press(0, middle);
        QTest::touchEvent(win, finger).move(0, middle - QPoint(0, 50));
        QTest::touchEvent(win, finger).move(0, middle - QPoint(0, 150));
        QTest::touchEvent(win, finger).release(0, middle - QPoint(0, 150));
        // The list follows by the full 150 px, so the distance needed to recognise the drag is not
        // lost. That no question is open shows that a vertical move never counts as a swipe.
        QCOMPARE(bar->value(), 150);
        QVERIFY(!openDialogMePage(QStringLiteral("collectionDeleteDialog")));
    }

    // Batch rows' check boxes: an 18 px box with 4 px corners, blue with a tick when checked.
    void batchCheckBoxes() {
        addTexts(2);
        NeighbourWindow window(false, 1200, 800);
        auto* page = new MyCollectionsPage;
        window.embed(page);
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 2);
        QTest::mouseClick(page->batchButton(), Qt::LeftButton);
        QApplication::processEvents();
        const auto checks =
            page->list()->findChildren<QCheckBox*>(QStringLiteral("collectionCheck"));
        QCOMPARE(checks.size(), 2);
        QCheckBox* check = checks.first();
        // A real click on the box and not setChecked(), so the way from the mouse to the page's
        // selection is covered as well.
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(check->isChecked());
        QCOMPARE(page->selectedIds().size(), 1);
        const QImage on = check->grab().toImage();
        const QPoint centre = check->rect().center();
        // Filled blue inside the box, the corners of the 18 px box rounded away (4 px), nothing
        // outside it.
        const QPoint boxTopLeft = centre - QPoint(8, 8);
        QVERIFY(nearMePage(on.pixelColor(boxTopLeft + QPoint(4, 1)), QColor(0xFF2196F3), 30));
        QVERIFY(!nearMePage(on.pixelColor(boxTopLeft), QColor(0xFF2196F3), 60));
        QVERIFY(!nearMePage(on.pixelColor(centre - QPoint(12, 0)), QColor(0xFF2196F3), 60));
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(!check->isChecked());
        QVERIFY(page->selectedIds().isEmpty());
        const QImage off = check->grab().toImage();
        // Unchecked, even the centre has no blue, so the fill goes away and not only the tick.
        QVERIFY(!nearMePage(off.pixelColor(centre), QColor(0xFF2196F3), 60));
    }

    // The send button of the quick card sends a text as it is and a picture from its address,
    // into the open chat, and the peer receives them.
    void cardSendsIntoTheOpenChat_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("text") << int(CollectionModel::kText);
        QTest::newRow("picture") << int(CollectionModel::kImage);
    }
    void cardSendsIntoTheOpenChat() {
        QFETCH(int, type);
        const QString peer = QStringLiteral("card_peer");
        m_env->kit->addPeer(peer, QStringLiteral("卡片"),
                            std::make_unique<RecordingMessageListener>());
        // The cast is sound because the listener registered for this peer was created with that
        // type just above.
        auto* heard = static_cast<RecordingMessageListener*>(m_env->kit->peerListener(peer));
        FakeHttpServer web;
        QVERIFY(web.listen());
        FakeHttpServer::Response served;
        served.body = encodedPicture(QSize(64, 48), "PNG", QColor(0xFFFF9800));
        served.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "image/png"));
        web.respondWith(served);
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::c2c, peer);
        // The model has to be ready before the controller is attached to it and the card sends
        // into the chat.
        QTRY_VERIFY(model.isInitialized());
        KIMUIKitChatController controller;
        controller.attach(&model, nullptr, nullptr);
        NeighbourWindow window(false, 800, 600);
        int closed = 0;
        auto* card = new QuickCollectionCard([&closed]() { ++closed; }, &controller);
        window.embed(card);
        const CollectionModel collection =
            type == CollectionModel::kText
                ? collectionMePage(QStringLiteral("1"), type, QStringLiteral("原样发出的收藏"))
                : collectionMePage(QStringLiteral("2"), type, QStringLiteral("[图片]"),
                                   web.baseUrl() + QStringLiteral("/collected.png"));
        card->sendCollection(collection);
        // The card closes within the call, before the peer has anything. Sending goes on without
        // it, which is why the message is waited for next.
        QCOMPARE(closed, 1);
        QTRY_COMPARE(heard->messages.size(), 1);
        const ChatMessage got = heard->messages.first();
        if (type == CollectionModel::kText) {
            QCOMPARE(got.elemType, int(ElemType::kText));
            QCOMPARE(got.textElem->text, QStringLiteral("原样发出的收藏"));
        } else {
            QCOMPARE(ToastUtils::lastShownText(), QuickCollectionCard::kSendingImageText);
            QCOMPARE(got.elemType, int(ElemType::kImage));
            QVERIFY(got.imageElem && !got.imageElem->imageList.isEmpty());
            // What the peer can fetch is the picture that was collected.
            QString address;
            for (const ImageVariant& variant : got.imageElem->imageList) {
                // Picks the address by type, since the order of the variants is not fixed by this
                // test. If no such variant came, the address stays empty and the check below
                // fails.
                if (variant.type == 0) address = variant.url;
            }
            QVERIFY(!address.isEmpty());
            // The picture is fetched from the test server, so the cache needs the connection
            // settings the application uses for it.
            ImageCache::instance().setTlsConfiguration(HttpUtils::serverTls());
            const auto bytes = await(ImageCache::instance().fetchBytes(QUrl(address)));
            QVERIFY(bytes);
            // PNG keeps colours exactly, so one pixel compared without tolerance tells whether the
            // served picture or some other one arrived.
            QCOMPARE(QImage::fromData(*bytes).pixelColor(3, 3), QColor(0xFFFF9800));
        }
        // In the open chat as the chat's own message.
        QTRY_VERIFY(!model.getOriginMessageList().isEmpty());
        // Equal message ids show that the sender's chat lists the very message the peer received,
        // not a second one.
        QCOMPARE(model.getOriginMessageList().first().msgID, got.msgID);
        model.dispose();
    }

    // On the phone at every text size: the chips and the search field keep fully rounded ends
    // (their corners show the strip's white), the chips get the height their text asks for
    // inside their strip, and a long title is one line ending in "…" within its room, its
    // text below it two whole lines at the most.
    void phonePageFitsItsTextAtEverySize_data() { addTextSizeRows(); }
    void phonePageFitsItsTextAtEverySize() {
        QFETCH(double, fontSize);
        const std::optional<double> before = LocalSetting::instance().fontSize();
        // Restores size and scale however the test ends, so a large font does not leak into the
        // tests that compare sizes in pixels.
        const auto restore = qScopeGuard([before]() {
            LocalSetting::instance().setFontSize(before.value_or(16));
            KUIKitDemoApp::applyTextScale();
        });
        LocalSetting::instance().setFontSize(fontSize);
        KUIKitDemoApp::applyTextScale();
        const QString longTitle =
            QStringLiteral("一条很长很长的收藏文字，长得放不下一行，后面还有更多的字 the end");
        QVERIFY(await(CollectionRepository::instance().addCollection(
            longTitle, QString(), QString(), QStringLiteral("group"), 1)));
        NeighbourWindow window(false, 420, 860, false);
        auto* page = new MyCollectionsPage;
        window.push(page);
        QTRY_COMPARE(page->list()->findChildren<CollectionTile*>().size(), 1);
        QApplication::processEvents();
        const QImage shot = page->grab().toImage();
        auto* strip = page->findChild<QWidget*>(QStringLiteral("collectionChipStrip"));
        QVERIFY(strip);
        QList<QWidget*> boxes{page->searchField()};
        for (QWidget* chip : page->findChildren<QPushButton*>(QStringLiteral("collectionChip")))
            boxes.append(chip);
        // The search field and six chips. A missing chip would otherwise just go unchecked in the
        // loop.
        QCOMPARE(boxes.size(), 7);
        for (QWidget* box : boxes) {
            const QString name = box == page->searchField()
                                     ? QStringLiteral("search field")
                                     : qobject_cast<QPushButton*>(box)->text();
            QVERIFY2(box->height() >= box->sizeHint().height(), qPrintable(name));
            // The strip scrolls sideways: chips beyond the page's width are looked at there.
            if (!page->rect().contains(QRect(box->mapTo(page, QPoint(0, 0)), box->size())))
                continue;
            // With fully rounded ends the pixel at (1, 1) lies outside the shape and shows the
            // white strip, while (2, half the height) is inside and must have the box's own
            // colour.
            const QColor corner = shot.pixelColor(box->mapTo(page, QPoint(1, 1)));
            const QColor middle = shot.pixelColor(box->mapTo(page, QPoint(2, box->height() / 2)));
            QVERIFY2(corner == QColor(Qt::white),
                     qPrintable(name + QLatin1Char(' ') + corner.name()));
            QVERIFY2(middle != QColor(Qt::white), qPrintable(name));
            if (box == page->searchField()) continue;
            const QRect inStrip(box->mapTo(strip, QPoint(0, 0)), box->size());
            // QRect::bottom() is the last row inside, so it must be less than the strip's height:
            // a chip at y 4 with height 30 ends at 33 and fits a strip of 34.
            QVERIFY2(inStrip.top() >= 0 && inStrip.bottom() < strip->height(), qPrintable(name));
        }
        auto* tile = page->list()->findChild<CollectionTile*>();
        auto* title = tile->findChild<QLabel*>(QStringLiteral("collectionTitle"));
        QVERIFY(title);
        QCOMPARE(tile->titleText(), longTitle);
        // titleText() keeps the full text, and shownTitle() is what was cut to fit. The cut text
        // with its "…" must be no wider than the label.
        const QString shown = tile->shownTitle();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(title->fontMetrics().horizontalAdvance(shown) <= title->contentsRect().width());
        // The text's content below it: two whole lines at the most, never cut through a line.
        auto* subtitle = tile->findChild<QLabel*>(QStringLiteral("collectionSubtitle"));
        QVERIFY(subtitle);
        QCOMPARE(tile->subtitleText(), longTitle);
        // heightForWidth() tells how tall the text is at this width. A lower label would cut
        // through its last line.
        QVERIFY2(subtitle->height() >= subtitle->heightForWidth(subtitle->width()),
                 qPrintable(QString::number(subtitle->height())));
        // The shown text carries its line breaks, so each line can be measured on its own against
        // the label's width.
        const QStringList lines = tile->shownSubtitle().split(QLatin1Char('\n'));
        QVERIFY2(lines.size() <= 2, qPrintable(tile->shownSubtitle()));
        for (const QString& line : lines)
            QVERIFY2(
                subtitle->fontMetrics().horizontalAdvance(line) <= subtitle->contentsRect().width(),
                qPrintable(line));
        // Spaces are taken out on both sides, because a break may swallow one. If the lines then
        // still differ from the title, text was left out, and the last line has to say so with
        // "…".
        if (lines.join(QString()).remove(QLatin1Char(' ')) !=
            QString(longTitle).remove(QLatin1Char(' ')))
            QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
        shotMePage(window.navigator(),
                   QStringLiteral("phone_collections_font_%1_420x860").arg(int(fontSize)));
    }

    // Every page of the me page's, drawn in the phone form (390 x 844).
    void phoneFormPictures_data() {
        QTest::addColumn<QString>("pageName");
        // "collections_batch" opens the same page as "collections" and then switches to batch
        // mode, so there are nine rows for eight pages.
        for (const char* name : {"me", "collections", "collections_batch", "quick_card", "about",
                                 "wallet", "appearance", "font", "background"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void phoneFormPictures() {
        QFETCH(QString, pageName);
        addTexts(2);
        QVERIFY(await(provider().addCollection(
            imageMessageMePage({{0, QStringLiteral("https://x.invalid/p")}}))));
        NeighbourWindow window(false, 390, 844, false);
        // Checks first that this window counts as a phone. Otherwise the pages would be drawn in
        // another form and the pictures would be of the wrong thing.
        QCOMPARE(KUIKitScreenUtils::getFormFactor(window.navigator()), DeviceType::Mobile);
        KIMUIKitChatController controller;
        QWidget* page = nullptr;
        if (pageName == QLatin1String("me")) page = new MyProfile;
        // Compared by prefix, so both collection rows get their page here. A row name that matches
        // no branch leaves `page` null and fails the check below.
        if (pageName.startsWith(QLatin1String("collections"))) page = new MyCollectionsPage;
        if (pageName == QLatin1String("quick_card"))
            page = new QuickCollectionCard([]() {}, &controller);
        if (pageName == QLatin1String("about")) page = new About;
        if (pageName == QLatin1String("wallet")) page = new WalletPage;
        if (pageName == QLatin1String("appearance")) page = new AppearanceSettingsPage;
        if (pageName == QLatin1String("font")) page = new FontSettingPage;
        if (pageName == QLatin1String("background")) page = new ChatBackgroundSettingPage;
        QVERIFY(page);
        window.push(page);
        if (auto* collections = qobject_cast<MyCollectionsPage*>(page)) {
            // Two texts and one picture make three rows. The batch button is clicked only after
            // they are there, so the picture shows rows with their check boxes.
            QTRY_COMPARE(collections->list()->findChildren<CollectionTile*>().size(), 3);
            if (pageName.endsWith(QLatin1String("batch")))
                QTest::mouseClick(collections->batchButton(), Qt::LeftButton);
        }
        if (auto* card = qobject_cast<QuickCollectionCard*>(page))
            QTRY_COMPARE(card->shownCollections().size(), 3);
        QApplication::processEvents();
        // The page must take the width of the phone window. Content asking for more room would
        // push it beyond 390.
        QCOMPARE(page->width(), 390);
        shotMePage(window.navigator(), QStringLiteral("phone_%1_390x844").arg(pageName));
    }
};

LUMORA_TEST_MAIN(TestMeAndCollections)

#include "tst_me_and_collections.moc"
