// A tap on the chat screen that no control takes (the history list's empty parts, the app bar's
// free space) tells the input box to close its panels and give up the focus; a tap on a control
// (a bubble, an app bar action) leaves them alone. Phone and desktop layouts, against the
// in-process server.

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "test_main.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKitAppBar/kim_uikit_appbar.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/narrow.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <memory>

using ItemTaps = KIMUIKitHistoryMessageListItem;

namespace {

// Alice is the signed-in user whose screen is tested; Bob is the peer whose message gives the list
// its bubble.
const QString kAliceTaps = QStringLiteral("alice");
const QString kBobTaps = QStringLiteral("bob");

}  // namespace

// A case opens a chat in a phone or desktop sized host, gives the input box something to lose (an
// open panel or the focus), clicks one point and then reads the box and the input controller. Both
// are read because the controller shows the command and the box shows its effect.
class TestChatScreenTaps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // The screen utilities hold static state. Resetting it before and after a case keeps what
        // a phone row settled from reaching a desktop row.
        KUIKitScreenUtils::resetForTests();
        // One test object serves all rows, so the counter has to start again at zero.
        m_titleTaps = 0;
        m_kit = std::make_unique<KitFixture>();
        QVERIFY(m_kit->signIn(kAliceTaps));
        m_bob = m_kit->addPeer(kBobTaps, QStringLiteral("Bob"));
        QVERIFY(m_bob != nullptr);
        QTRY_COMPARE(serviceLocator.get<KUISelfInfoViewModel>()->selfUserID(), kAliceTaps);
        // Sent before any chat is opened, so that the history holds a bubble from another user.
        QVERIFY(KitFixture::sendText(*m_bob, kAliceTaps, QString(), QStringLiteral("hello")));
    }
    void cleanup() {
        // The host owns the chat, which has to go before the fixture it is connected to.
        m_host.reset();
        m_kit.reset();
        KUIKitScreenUtils::resetForTests();
    }

    void tapsOutsideControlsClosePanels_data() {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("closes");
        // Two forms times seven places give 14 rows; the form is part of the name, so a failure
        // tells which layout broke.
        for (const bool phone : {true, false}) {
            const char* form = phone ? "phone" : "desktop";
            QTest::addRow("%s: the list below the rows", form) << phone << "list empty" << true;
            QTest::addRow("%s: beside a bubble", form) << phone << "beside bubble" << true;
            QTest::addRow("%s: the app bar's free space", form) << phone << "app bar" << true;
            QTest::addRow("%s: a bubble", form) << phone << "bubble" << false;
            QTest::addRow("%s: an app bar action", form) << phone << "action" << false;
            // The same label is expected to behave in two ways: it counts as free space until
            // onTitleTapDown is set, and as a control afterwards.
            QTest::addRow("%s: the title without an action", form) << phone << "title" << true;
            QTest::addRow("%s: the title with an action", form)
                << phone << "title with action" << false;
        }
    }
    void tapsOutsideControlsClosePanels() {
        QFETCH(bool, phone);
        QFETCH(QString, where);
        QFETCH(bool, closes);
        KIMUIKitChat* chat = openChat(phone);
        auto* box = qobject_cast<KIMUIKitInputTextField*>(chat->inputArea());
        QVERIFY(box);
        KIMUIKitHistoryMessageList* list = chat->historyList();
        // The message reaches the list some time after the chat opens. The row number, geometry
        // and rectangle below would be meaningless without it.
        QTRY_VERIFY(bubbleRow(list) >= 0);
        const int row = bubbleRow(list);
        const ItemTaps::Geometry& g = list->geometryOf(row);
        const QRect rowRect = list->rowRect(row);

        KIMUIKitTextFieldLayoutNarrow* narrow = box->narrowLayout();
        // The narrow layout exists exactly on the phone. This check also protects the calls
        // through `narrow` further down.
        QCOMPARE(narrow != nullptr, phone);
        if (phone) {
            // There must be something to close, or a tap that does nothing would pass as well. The
            // phone opens a panel; the desktop branch uses the focus.
            narrow->openEmojiPanel();
            QVERIFY(narrow->showEmojiPanel());
        } else {
            box->edit()->setFocus();
            QTRY_VERIFY(box->edit()->hasFocus());
        }

        // The list is the default target. The app bar, title and action branches replace it, and
        // their points are in the coordinates of the new target.
        QWidget* target = list;
        QPoint point;
        if (where == QLatin1String("list empty")) {
            // The rows stand at the top; below them the list is empty.
            point = QPoint(list->width() / 2, list->height() - 10);
            // Makes sure that the point is really below the rows; a list filled to the bottom
            // would turn this into a different case.
            QCOMPARE(list->rowAt(point), -1);
        } else if (where == QLatin1String("beside bubble")) {
            // Another user's bubble stands on the left; the right of its row is free.
            point = rowRect.topLeft() + QPoint(rowRect.width() - 40, g.bubble.center().y());
            // The point still belongs to the row, so the screen cannot decide by row alone; it has
            // to tell the bubble from the space beside it.
            QCOMPARE(list->rowAt(point), row);
        } else if (where == QLatin1String("bubble")) {
            // The bubble's rectangle is relative to its row, so the row's top left corner is added
            // to get a point in the list.
            point = rowRect.topLeft() + g.bubble.center();
        } else if (where == QLatin1String("app bar")) {
            target = chat->appBar();
            point = freePoint(target);
        } else if (where.startsWith(QLatin1String("title"))) {
            target = chat->appBar()->findChild<QLabel*>(QStringLiteral("appBarTitle"));
            QVERIFY(target && target->isVisible());
            point = target->rect().center();
            if (where != QLatin1String("title")) {
                // Set on the open app bar just before the click. The row named "title" leaves it
                // unset.
                chat->appBar()->onTitleTapDown = [this](const QPoint&) { ++m_titleTaps; };
            }
        } else {
            target = chat->findChild<QToolButton*>(QStringLiteral("tapAction"));
            QVERIFY(target && target->isVisible());
            point = target->rect().center();
        }
        const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
        // Pictures are taken only when the environment names a directory, and for one place, which
        // gives one set for each form.
        const bool shoot = !shots.isEmpty() && where == QLatin1String("list empty");
        if (shoot && phone) {
            // Waits out the panel's animation plus 60 ms, so that the picture shows it at rest.
            QTest::qWait(KIMUIKitTextFieldLayoutNarrow::kBottomAnimationMs + 60);
            QVERIFY(m_host->grab().save(shots + QStringLiteral("/phone_chat_before_tap.png")));
        }
        // For points in the list, the chat's own test for free space has to agree with the
        // expected outcome before the click.
        if (target == list) QCOMPARE(chat->isFreeListArea(point), closes);
        QTest::mouseClick(target, Qt::LeftButton, {}, point);

        if (phone) {
            // A tap on a control must leave the panel open, so the expected value is the opposite
            // of `closes`.
            QCOMPARE(narrow->showEmojiPanel(), !closes);
        } else {
            QCOMPARE(box->edit()->hasFocus(), !closes);
        }
        const bool sent =
            chat->inputController()->actionType() == std::optional(ActionType::hideAllPanel);
        // Guards against a panel that closes by some other way: hideAllPanel has to be the
        // controller's action when the tap closes, and must not be when a control took it.
        QCOMPARE(sent, closes);
        // The handler runs once in the row that sets it. Any other row has to leave the count at
        // zero.
        QCOMPARE(m_titleTaps, where == QLatin1String("title with action") ? 1 : 0);

        if (shoot) {
            if (phone) QTest::qWait(KIMUIKitTextFieldLayoutNarrow::kBottomAnimationMs + 60);
            const QString name = phone ? QStringLiteral("phone_chat_after_tap.png")
                                       : QStringLiteral("desktop_chat_after_tap.png");
            QVERIFY(m_host->grab().save(shots + QLatin1Char('/') + name));
        }
    }

    // On the phone the more panel closes too; the hold-to-talk button stays (voice mode is the
    // user's choice of input, not a panel).
    void phoneTapClosesTheMorePanelAndKeepsVoice_data() {
        QTest::addColumn<QString>("panel");
        QTest::newRow("more panel") << "more";
        QTest::newRow("voice mode") << "voice";
    }
    void phoneTapClosesTheMorePanelAndKeepsVoice() {
        QFETCH(QString, panel);
        KIMUIKitChat* chat = openChat(true);
        auto* box = qobject_cast<KIMUIKitInputTextField*>(chat->inputArea());
        QVERIFY(box && box->narrowLayout());
        KIMUIKitTextFieldLayoutNarrow* narrow = box->narrowLayout();
        if (panel == QLatin1String("more")) {
            narrow->openMore();
            QVERIFY(narrow->showMorePanel());
        } else {
            narrow->setVoiceMode(true);
        }
        KIMUIKitHistoryMessageList* list = chat->historyList();
        const QPoint empty(list->width() / 2, list->height() - 10);
        // As in the test above, the point has to lie below the last row.
        QCOMPARE(list->rowAt(empty), -1);
        QTest::mouseClick(list, Qt::LeftButton, {}, empty);
        // In the voice row neither panel was opened, so there these two checks say that the tap
        // opened none.
        QVERIFY(!narrow->showMorePanel());
        QVERIFY(!narrow->showEmojiPanel());
        // The expected value is true in the voice row and false in the other, so the tap may
        // neither leave voice mode nor enter it.
        QCOMPARE(narrow->voiceMode(), panel == QLatin1String("voice"));
    }

private:
    // The host's size is all that differs between the forms: 400 by 800 for the phone, 1000 by 700
    // for the desktop. The chat belongs to m_host and lives until the host is replaced or reset.
    KIMUIKitChat* openChat(bool phone) {
        m_host = std::make_unique<QWidget>();
        m_host->resize(phone ? QSize(400, 800) : QSize(1000, 700));
        KIMUIKitChatParams params;
        params.conversation.type = 1;
        params.conversation.userID = kBobTaps;
        params.conversation.conversationID = QStringLiteral("c2c_") + kBobTaps;
        params.conversationID = kBobTaps;
        KIMUIKitAppBarSettings bar;
        // The button has no click handler. It stands for any action of the app bar, and the tests
        // find it by its object name.
        bar.actions = [](QWidget* parent) {
            auto* action = new QToolButton(parent);
            action->setObjectName(QStringLiteral("tapAction"));
            action->setText(QStringLiteral("…"));
            return QList<QWidget*>{action};
        };
        params.appBarSettings = bar;
        params.inputAreaFactory = [](KUIChatSeparateViewModel* model,
                                     KIMUIKitInputTextFieldController* controller,
                                     QWidget* parent) {
            auto* box = new KIMUIKitInputTextField(model, KIMUIKitChatConfig::defaultConfig(),
                                                   controller, parent);
            KIMUIKitInputConversation conversation;
            conversation.conversationID = kBobTaps;
            box->setConversation(conversation);
            return box;
        };
        auto* chat = new KIMUIKitChat(params, m_host.get());
        chat->resize(m_host->size());
        m_host->show();
        m_host->activateWindow();
        // A widget has the keyboard focus only in an active window. This is just a warning because
        // the phone rows check panels, not focus.
        if (!QTest::qWaitForWindowActive(m_host.get())) qWarning("window not active");
        return chat;
    }
    // Returns the first visible row that is a bubble and skips rows of other kinds. The -1 for
    // "none yet" lets the caller poll.
    static int bubbleRow(KIMUIKitHistoryMessageList* list) {
        for (const auto& visible : list->visibleRows())
            if (list->geometryOf(visible.row).kind == ItemTaps::Kind::bubble) return visible.row;
        return -1;
    }
    // A point of `widget` on none of its children.
    static QPoint freePoint(QWidget* widget) {
        // Walks from the right edge to the left at half height until no child lies under the
        // point. A 400 wide widget is tried from x = 399 down to 1; if all of it is covered, the
        // result is 0,0.
        const int y = widget->height() / 2;
        for (int x = widget->width() - 1; x > 0; --x)
            if (widget->childAt(QPoint(x, y)) == nullptr) return {x, y};
        return {};
    }

    std::unique_ptr<KitFixture> m_kit;
    // Comes from the fixture and is not deleted here. Each init sets it anew, because the fixture
    // is replaced too.
    ChatClient* m_bob = nullptr;
    std::unique_ptr<QWidget> m_host;
    int m_titleTaps = 0;
};

LUMORA_TEST_MAIN(TestChatScreenTaps)
#include "tst_chat_screen_taps.moc"
