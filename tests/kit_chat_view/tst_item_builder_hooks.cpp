// The painted history list's hooks for the application's message builder: per-kind renderer
// overrides, rows whose content takes the whole row, the secondary-click hook ahead of the kit's
// menu, the entry animation (asked once per row, grows from the top edge over 300 ms), and rows
// the application builds whole or wraps.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "records/chat_enums.h"
#include "test_main.h"
#include "test_screenshot.h"
#include "ui/utils/replied_message_abstract.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/merger_message_screen_element.h"

#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Serves as sender, as conversation and as the key in the shared store; cleanup() removes the list
// under that key.
const QString kPeerHooks = QStringLiteral("bob");

// A fixed-size content that remembers nothing.
class FixedRendererHooks : public KIMUIKitMessageElementRenderer {
public:
    // Passing false makes isBubbleRow() answer false, the case contentThatTakesTheWholeRow needs.
    explicit FixedRendererHooks(bool bubbleRow = true) : m_bubbleRow(bubbleRow) {}
    // Ignores both the message and the width offered, so a bubble of exactly 100 x 30 shows that
    // this renderer did the layout and not one of the kit's.
    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext&, int) const override {
        return {QSize(100, 30), nullptr};
    }
    // Draws nothing: the tests that use it look at geometry and at which renderer was chosen, not
    // at pixels.
    void paint(QPainter*, const QRect&, const KIMUIKitElementLayout&,
               const KIMUIKitMessageElementContext&) const override {}
    bool isBubbleRow(const KIMUIKitMessageElementContext&) const override { return m_bubbleRow; }

private:
    bool m_bubbleRow;
};

// A content that needs a real widget while its row is visible (a player, a progress).
class LiveRendererHooks : public FixedRendererHooks {
public:
    // Answers true for whatever message it is asked about, so a row without a live widget means
    // the list decided against one.
    bool needsLiveWidget(const KIMUIKitMessageElementContext&) const override { return true; }
    QWidget* createLiveWidget(const KIMUIKitMessageElementContext&, const KIMUIKitElementLayout&,
                              QWidget* parent) override {
        auto* widget = new QLabel(QStringLiteral("live"), parent);
        // The name is what noLiveWidgetOverAWholeRow searches by; it keeps these labels apart from
        // the ones in the application's cards.
        widget->setObjectName(QStringLiteral("liveWidget"));
        return widget;
    }
    // Deletes at once instead of through deleteLater(), so the widget is gone without an event
    // loop having to run.
    void destroyLiveWidget(QWidget* widget) override { delete widget; }
};

// Makes a received, successfully sent message from the peer. Content is filled in for text and
// custom messages alone; the other kinds carry just their type, which is enough for tests about
// rows. Newest-first lists need falling timestamps from the caller, since the default is the same
// for each message.
ChatMessage messageHooks(const QString& msgID, ElemType type, qint64 timestamp = 1000) {
    ChatMessage m;
    m.msgID = msgID;
    m.elemType = static_cast<int>(type);
    m.isSelf = false;
    m.sender = kPeerHooks;
    m.userID = kPeerHooks;
    m.timestamp = timestamp;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    if (type == ElemType::kText) m.textElem = TextContent{QStringLiteral("文本")};
    if (type == ElemType::kCustom) m.customElem = CustomContent{QStringLiteral("x"), {}, {}};
    return m;
}

// Makes a text message that counts as a reply through its cloud custom data, not through its type:
// elemType stays kText. That is what makes it a test for the text override, which must leave
// replies alone.
ChatMessage replyHooks(const QString& msgID) {
    ChatMessage m = messageHooks(msgID, ElemType::kText);
    RepliedMessageAbstract abstract;
    abstract.summary = QStringLiteral("s");
    abstract.elemType = 1;
    abstract.msgID = QStringLiteral("q");
    abstract.timestamp = 900;
    abstract.seq = QStringLiteral("1");
    ChatMessage quoted;
    // Just the ID and type of the quoted message are set; no message "q" is put in the list.
    quoted.msgID = QStringLiteral("q");
    quoted.elemType = 1;
    m.cloudCustomData = CloudCustomData::replyText(quoted, abstract.toJsonText());
    return m;
}

// The application's own row: a coloured card of a fixed height holding the kit's content.
QWidget* appRowHooks(const QString& text, int height, QWidget* defaultContent) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("appRow"));
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xE8, 0xC0));
    card->setPalette(palette);
    // Fixed whatever the content asks for, so a test can tell the application's row from the
    // list's own by its height.
    card->setFixedHeight(height);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->addWidget(new QLabel(text, card));
    if (defaultContent) layout->addWidget(defaultContent);
    return card;
}

}  // namespace

class TestItemBuilderHooks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The two functions frame the whole class; cleanup() runs after every single test and every
    // data row.
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void overridesReplaceTheRegistryPerKind();
    void contentThatTakesTheWholeRow();
    void secondaryClickComesBeforeTheKitMenu();
    void entryAnimationGrowsOncePerRow();
    void wholeItemReplacesTheRow_data();
    void wholeItemReplacesTheRow();
    void rowWrapperSkipsDividersAndNotices();
    void rowWidgetsOnlyForVisibleRows();
    void rowWidgetsAfterTheBuildersAreHandedOverAgain_data();
    void rowWidgetsAfterTheBuildersAreHandedOverAgain();
    void rowNoLongerBuiltWholeTakesItsOwnHeight();
    void noLiveWidgetOverAWholeRow();
    void wholeItemPicture();

private:
    void openList(const QList<ChatMessage>& newestFirst, MessageItemBuilder builder,
                  bool enableMenu = false, int height = 900);
    int rowOf(const QString& msgID) const;
    int shownHeight(int row);

    // Declared so that destruction in reverse order is right as well: the view goes before the
    // model it shows, the model before the view model, and the clock last.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KUIChatSeparateViewModel> m_vm;
    std::unique_ptr<KIMUIKitHistoryMessageListModel> m_model;
    std::unique_ptr<KIMUIKitHistoryMessageList> m_view;
};

// The clock is made before the services and dropped after them. With it, time moves only when a
// test calls advance(), so the animation can be measured without waiting.
void TestItemBuilderHooks::initTestCase() {
    m_clock = std::make_unique<ManualClock>();
    setupServiceLocator();
}

void TestItemBuilderHooks::cleanupTestCase() {
    resetServiceLocator();
    m_clock.reset();
}

// Takes things down from the outside in: the view uses the model, and the model uses the view
// model and the store. It also clears the two places that outlive a test, the shared store and the
// registry singleton.
void TestItemBuilderHooks::cleanup() {
    m_view.reset();
    m_model.reset();
    // Checked because a test that ended before openList() has no view model to dispose of.
    if (m_vm) m_vm->dispose();
    m_vm.reset();
    serviceLocator.get<KUIChatGlobalModel>()->removeMessageList(kPeerHooks);
    // The menu factory set by secondaryClickComesBeforeTheKitMenu refers to a local counter of
    // that test. Left in place, it would be called with a reference to a variable that no longer
    // exists.
    KIMUIKitMessageElementRegistry::instance().setCreateMessageTooltip({});
}

// Stores the messages, then builds view model, model and view on top of them and shows the window.
// The order is fixed by what each constructor takes: the model needs the store and the view model,
// the view needs the model.
void TestItemBuilderHooks::openList(const QList<ChatMessage>& newestFirst,
                                    MessageItemBuilder builder, bool enableMenu, int height) {
    // The store comes from the service locator and is shared by all tests in the class, hence the
    // removal in cleanup().
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    store->setMessageList(kPeerHooks, newestFirst);
    m_vm = std::make_unique<KUIChatSeparateViewModel>();
    m_vm->initForEachConversation(ConvType::c2c, kPeerHooks);
    m_model = std::make_unique<KIMUIKitHistoryMessageListModel>(store, m_vm.get());
    KIMUIKitHistoryMessageListParams params;
    params.conversation.userID = kPeerHooks;
    params.conversation.type = 1;
    params.messageItemBuilder = std::move(builder);
    params.enableMessageMenu = enableMenu;
    m_view = std::make_unique<KIMUIKitHistoryMessageList>(m_model.get(), params);
    // contentThatTakesTheWholeRow computes its expected position from the width of 800.
    m_view->resize(800, height);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    // The returned rows are not used here; by the time a test goes on, the list has been asked
    // once which rows it shows.
    m_view->visibleRows();
}

// Tests address rows by msgID because the model can hold rows beside the messages, such as time
// dividers, so a message's place in the list passed in need not be its row. Gives -1 when no row
// has the ID.
int TestItemBuilderHooks::rowOf(const QString& msgID) const {
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->messageAt(r).msgID == msgID) return r;
    return -1;
}

// The height a row takes up right now, which during the entry animation is less than
// geometryOf(row).height. 0 means in view but not yet grown; -1 means not among the visible rows.
int TestItemBuilderHooks::shownHeight(int row) {
    for (const auto& v : m_view->visibleRows())
        if (v.row == row) return v.height;
    return -1;
}

// Puts a text, a reply, a custom and a face message side by side with overrides for text and
// custom, and checks which renderer each row ended up with by comparing pointers.
void TestItemBuilderHooks::overridesReplaceTheRegistryPerKind() {
    // Kept in a local as well as in the builder, so the pointer compared below belongs to an
    // object that is still alive.
    auto text = std::make_shared<FixedRendererHooks>();
    auto custom = std::make_shared<FixedRendererHooks>();
    MessageItemBuilder builder;
    builder.textRenderer = text;
    builder.customRenderer = custom;
    openList({messageHooks(QStringLiteral("t"), ElemType::kText), replyHooks(QStringLiteral("r")),
              messageHooks(QStringLiteral("c"), ElemType::kCustom),
              messageHooks(QStringLiteral("f"), ElemType::kFace)},
             builder);
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("t"))).renderer, text.get());
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("c"))).renderer, custom.get());
    // Shows that the override was also used to lay the row out: 100 x 30 is the size it returns
    // for any message.
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("t"))).bubble.size(), QSize(100, 30));
    // Replies keep the kit's drawing; kinds without an override take the registry's.
    auto& registry = KIMUIKitMessageElementRegistry::instance();
    const ChatMessage reply = replyHooks(QStringLiteral("r"));
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("r"))).renderer,
             registry.rendererFor(reply, true));
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("f"))).renderer,
             registry.rendererForType(static_cast<int>(ElemType::kFace)));
}

// One custom message whose renderer says it is no bubble row, next to an ordinary text row as the
// control: the first must lose avatar, name and mark, the second must keep its avatar.
void TestItemBuilderHooks::contentThatTakesTheWholeRow() {
    MessageItemBuilder builder;
    builder.customRenderer = std::make_shared<FixedRendererHooks>(false);
    openList({messageHooks(QStringLiteral("n"), ElemType::kCustom),
              messageHooks(QStringLiteral("t"), ElemType::kText)},
             builder);
    const auto& whole = m_view->geometryOf(rowOf(QStringLiteral("n")));
    QVERIFY(whole.wholeRow);
    QVERIFY(whole.avatar.isNull());
    QVERIFY(whole.nameText.isEmpty());
    // Centred in the 800 px list: (800 - 100) / 2 = 350 from the left, at the top of the row, in
    // the size the renderer asked for.
    QCOMPARE(whole.bubble, QRect((800 - 100) / 2, 0, 100, 30));
    QCOMPARE(whole.mark, KIMUIKitHistoryMessageListItem::Mark::none);
    const auto& normal = m_view->geometryOf(rowOf(QStringLiteral("t")));
    QVERIFY(!normal.wholeRow);
    QVERIFY(!normal.avatar.isNull());
}

// Presses the right button three times: on the bubble with the hook taking the click, on the
// bubble with the hook declining, and on the avatar. Two counters keep score, one for calls of the
// hook and one for menus built.
void TestItemBuilderHooks::secondaryClickComesBeforeTheKitMenu() {
    int menus = 0;
    KIMUIKitMessageElementRegistry::instance().setCreateMessageTooltip(
        [&menus](const KIMUIKitMessageTooltipRequest&, QWidget* parent) {
            ++menus;
            return new QLabel(QStringLiteral("menu"), parent);
        });
    QList<std::pair<QString, QPoint>> asked;
    // The hook holds this by reference, so changing it later changes the hook's answer without
    // opening the list again.
    bool take = true;
    MessageItemBuilder builder;
    builder.onSecondaryClick = [&](const QPoint& pos, const ChatMessage& message) {
        asked.append({message.msgID, pos});
        return take;
    };
    // The menu is enabled here. Otherwise its absence after the first press would prove nothing
    // about the hook.
    openList({messageHooks(QStringLiteral("t"), ElemType::kText)}, builder, true);
    const int row = rowOf(QStringLiteral("t"));
    const QPoint at = m_view->bubbleRect(row).center();
    QTest::mousePress(m_view.get(), Qt::RightButton, {}, at);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first, QStringLiteral("t"));
    // The hook gets screen coordinates, ready for an application to open a menu of its own at that
    // point.
    QCOMPARE(asked.first().second, m_view->mapToGlobal(at));
    QCOMPARE(menus, 0);
    QVERIFY(!m_view->isMenuOpen());
    // Not taken: the kit's own menu opens.
    take = false;
    QTest::mousePress(m_view.get(), Qt::RightButton, {}, at);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(menus, 1);
    // Closed before the next press, so that press goes to the list and not to an open menu.
    m_view->closeMenu();
    // Outside the content (the avatar) nothing is asked.
    const QRect avatar = m_view->geometryOf(row).avatar.translated(m_view->rowRect(row).topLeft());
    QTest::mousePress(m_view.get(), Qt::RightButton, {}, avatar.center());
    QCOMPARE(asked.size(), 2);
}

// Follows one animated row through its growth on the manual clock, then scrolls it out and back in
// to show that the question is put once per row and not once per appearance.
void TestItemBuilderHooks::entryAnimationGrowsOncePerRow() {
    QStringList askedFor;
    MessageItemBuilder builder;
    builder.shouldAnimateEntry = [&askedFor](const ChatMessage& message) {
        askedFor.append(message.msgID);
        return message.msgID == QLatin1String("new");
    };
    QList<ChatMessage> list{messageHooks(QStringLiteral("new"), ElemType::kText, 2000)};
    // Sixty older messages in a list 500 px high are far more than fit, so there is room to scroll
    // the new row out of view.
    for (int i = 0; i < 60; ++i)
        list.append(messageHooks(QStringLiteral("old-%1").arg(i), ElemType::kText, 1000 - i));
    openList(list, builder, false, 500);
    const int row = rowOf(QStringLiteral("new"));
    QCOMPARE(askedFor.count(QStringLiteral("new")), 1);
    // A row whose message was declined has no progress at all, as opposed to a finished one.
    QVERIFY(!m_view->entryProgress(rowOf(QStringLiteral("old-0"))));
    // No time has passed on the manual clock, so the row is in view with no height yet.
    QCOMPARE(shownHeight(row), 0);
    // The geometry gives the final height from the start; the growth changes only how much of it
    // is shown.
    const int full = m_view->geometryOf(row).height;
    QVERIFY(full > 0);
    // The three advances reach 100, 200 and 350 ms. The first two fall inside the animation's 300
    // ms, the last one beyond its end.
    m_clock->advance(100);
    const int early = shownHeight(row);
    m_clock->advance(100);
    const int later = shownHeight(row);
    QVERIFY(early > 0);
    QVERIFY(later > early);
    QVERIFY(later < full);
    // Ease-out: more than half way at a third of the time.
    QVERIFY(early * 2 > full);
    m_clock->advance(150);
    QCOMPARE(shownHeight(row), full);
    QVERIFY(!m_view->entryProgress(row));
    // Scrolled away and back: not asked again, drawn at full size.
    m_view->scrollBy(100000);
    m_view->setOffsetFromBottom(0);
    QCOMPARE(shownHeight(row), full);
    QCOMPARE(askedFor.count(QStringLiteral("new")), 1);
    // Written as "at most once" because it depends on the layout whether the oldest row was ever
    // reached; asking twice would be wrong either way.
    QVERIFY(askedFor.count(QStringLiteral("old-59")) <= 1);
}

// Crosses how many rows the application builds with whether a wrapper is also set, including a
// builder that is present but declines every row.
void TestItemBuilderHooks::wholeItemReplacesTheRow_data() {
    QTest::addColumn<QStringList>("built");  // msgIDs the builder answers with a widget
    QTest::addColumn<bool>("wrap");
    QTest::newRow("every row") << QStringList{"a", "b", "c"} << false;
    QTest::newRow("one row") << QStringList{"b"} << false;
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("every row, wrapped") << QStringList{"a", "b", "c"} << true;
    QTest::newRow("none, wrapped") << QStringList{} << true;
}

// Records each call of the builder, then checks every row against what was answered for it: a
// widget must fill the row exactly, nullptr must leave the ordinary row, and a wrapper must be
// what the list holds in either case.
void TestItemBuilderHooks::wholeItemReplacesTheRow() {
    QFETCH(QStringList, built);
    QFETCH(bool, wrap);
    constexpr int kHeight = 77;
    struct Call {
        bool isShowJump = false;
        // A QPointer becomes null when its widget is deleted, which is how the test can later tell
        // a kept default content from a discarded one.
        QPointer<QWidget> defaultContent;
        KIMUIKitMessageElementRenderer* renderer = nullptr;
        QPointer<QWidget> result;
        bool hasJumps = false;
        std::function<void()> clearJump;
    };
    QHash<QString, Call> calls;
    QHash<QString, QPointer<QWidget>> wrappers;
    MessageItemBuilder builder;
    builder.wholeItemBuilder = [&](const ChatMessage& message, QWidget* defaultContent,
                                   MessageItemBuilder::JumpCallback jump, bool isShowJump,
                                   std::function<void()> clearJump,
                                   MessageItemBuilder::JumpCallback jumpStart) -> QWidget* {
        Call call;
        call.clearJump = std::move(clearJump);
        call.hasJumps = jump && jumpStart;
        call.isShowJump = isShowJump;
        call.defaultContent = defaultContent;
        // Read while the builder is running, since the default content of a declined row is
        // deleted afterwards and could not be asked any more.
        if (auto* element = qobject_cast<MergerMessageScreenElement*>(defaultContent))
            call.renderer = element->renderer();
        if (built.contains(message.msgID))
            call.result = appRowHooks(message.msgID, kHeight, defaultContent);
        // Replaces an earlier entry for the same message, so the map holds the latest call. The
        // checks on the jump flag depend on that.
        calls.insert(message.msgID, call);
        return call.result;
    };
    if (wrap) {
        builder.rowWrapperBuilder = [&](const ChatMessage& message, QWidget* row) {
            auto* wrapper = new QWidget;
            auto* layout = new QVBoxLayout(wrapper);
            // Without margins the wrapper is as large as the row inside it, so the same rectangle
            // is right with and without wrapping.
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(row);
            wrappers.insert(message.msgID, wrapper);
            return wrapper;
        };
    }
    openList({messageHooks(QStringLiteral("a"), ElemType::kText, 1003),
              messageHooks(QStringLiteral("b"), ElemType::kText, 1002),
              messageHooks(QStringLiteral("c"), ElemType::kCustom, 1001)},
             builder);
    // Set after the list is open, so "b" has been built once without the flag and must be built
    // again with it.
    m_vm->setJumpMsgID(QStringLiteral("b"));
    // Widgets given to deleteLater() go only when this event is delivered. Without it, the checks
    // that an unused default content is gone could meet one still waiting for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto& registry = KIMUIKitMessageElementRegistry::instance();
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        const int row = rowOf(id);
        QVERIFY2(calls.contains(id), qPrintable(id));
        const Call& call = calls.value(id);
        // The jump flag marks the chat's jump target only.
        QCOMPARE(call.isShowJump, id == QLatin1String("b"));
        QVERIFY(call.hasJumps);
        // The default content is the kit's renderer of the kind.
        QCOMPARE(call.renderer, registry.rendererFor(m_model->messageAt(row), false));
        const QRect rowRect = m_view->rowRect(row);
        if (built.contains(id)) {
            QVERIFY(call.result);
            QVERIFY(call.result->isVisible());
            QCOMPARE(rowRect.height(), kHeight);
            // Position and size are taken in the view's coordinates, so the comparison holds
            // however deep the widget sits, directly in the list or inside a wrapper.
            QCOMPARE(QRect(call.result->mapTo(m_view.get(), QPoint(0, 0)), call.result->size()),
                     rowRect);
            QCOMPARE(m_view->rowWidget(row), wrap ? wrappers.value(id).data() : call.result.data());
            QVERIFY(call.defaultContent);
            // The card took the default content into its layout, so the list must leave it there,
            // visible and alive.
            QVERIFY(call.result->isAncestorOf(call.defaultContent));
            QVERIFY(call.defaultContent->isVisible());
        } else {
            // Nothing built: the ordinary row, and the unused default content is gone.
            QVERIFY(!call.defaultContent);
            // With nothing built the row has the height the list works out itself, wrapper or not.
            QCOMPARE(rowRect.height(), m_view->geometryOf(row).height);
            QCOMPARE(m_view->rowWidget(row), wrap ? wrappers.value(id).data() : nullptr);
        }
    }
    // A wrapper gives each of the three rows a widget, even a declined one. Without it the count
    // is the number of rows built: 3, 1 or 0.
    QCOMPARE(m_view->rowWidgetCount(), wrap ? 3 : static_cast<int>(built.size()));
    // The application's clear-jump ends the jump at once, and the row is told so.
    calls.value(QStringLiteral("b")).clearJump();
    QVERIFY(m_vm->jumpMsgID().isEmpty());
    QVERIFY(!calls.value(QStringLiteral("b")).isShowJump);
}

// Mixes the row kinds that must not be wrapped (a recalled message, group tips, an unread and a
// time divider) with two that must be: one built whole by the application and one ordinary text.
void TestItemBuilderHooks::rowWrapperSkipsDividersAndNotices() {
    QHash<QString, QPointer<QWidget>> wrappedRows;
    QHash<QString, QPointer<QWidget>> wholeRows;
    MessageItemBuilder builder;
    builder.wholeItemBuilder = [&](const ChatMessage& message, QWidget*,
                                   MessageItemBuilder::JumpCallback, bool, std::function<void()>,
                                   MessageItemBuilder::JumpCallback) -> QWidget* {
        if (message.msgID != QLatin1String("whole")) return nullptr;
        // The default content is not used here: a builder may return a row that ignores it.
        QWidget* row = appRowHooks(message.msgID, 50, nullptr);
        wholeRows.insert(message.msgID, row);
        return row;
    };
    builder.rowWrapperBuilder = [&](const ChatMessage& message, QWidget* row) {
        wrappedRows.insert(message.msgID, row);
        auto* wrapper = new QWidget;
        auto* layout = new QVBoxLayout(wrapper);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        return wrapper;
    };
    ChatMessage recalled = messageHooks(QStringLiteral("recalled"), ElemType::kText, 1004);
    recalled.status = static_cast<int>(MessageStatus::kRecalled);
    ChatMessage unread = messageHooks(QStringLiteral("unread"), ElemType::kUnreadDivider, 1003);
    ChatMessage time = messageHooks(QStringLiteral("time"), ElemType::kTimeDivider, 1003);
    openList({recalled, messageHooks(QStringLiteral("tips"), ElemType::kGroupTips, 1003), unread,
              time, messageHooks(QStringLiteral("whole"), ElemType::kCustom, 1002),
              messageHooks(QStringLiteral("text"), ElemType::kText, 1001)},
             builder);
    // Compares the exact set of wrapped messages, so a notice handed to the wrapper fails just as
    // a missing row does.
    QCOMPARE(QSet<QString>(wrappedRows.keyBegin(), wrappedRows.keyEnd()),
             (QSet<QString>{QStringLiteral("whole"), QStringLiteral("text")}));
    // The whole-item result is what is wrapped; an ordinary row is handed over as a widget of
    // its own that is not the application's.
    QCOMPARE(wrappedRows.value(QStringLiteral("whole")), wholeRows.value(QStringLiteral("whole")));
    QVERIFY(wrappedRows.value(QStringLiteral("text")));
    QVERIFY(!wholeRows.contains(QStringLiteral("text")));
    // The widget made for the ordinary row has to lie at the row's own corner inside the wrapper,
    // or what it shows would be out of step with the rectangles the list uses for clicks.
    QCOMPARE(wrappedRows.value(QStringLiteral("text"))->mapTo(m_view.get(), QPoint(0, 0)),
             m_view->rowRect(rowOf(QStringLiteral("text"))).topLeft());
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString id = m_model->messageAt(row).msgID;
        const bool wrapped = id == QLatin1String("whole") || id == QLatin1String("text");
        QCOMPARE(m_view->rowWidget(row) != nullptr, wrapped);
    }
    // The wrapped ordinary row keeps its gestures: a double click on its bubble still replies.
    const int textRow = rowOf(QStringLiteral("text"));
    // Sent to the list at the bubble's position. The wrapper and its content lie over that spot,
    // yet the gesture has to work from the list's own geometry.
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, {}, m_view->bubbleRect(textRow).center());
    QVERIFY(m_vm->repliedMessage().has_value());
    QCOMPARE(m_vm->repliedMessage()->msgID, QStringLiteral("text"));
}

// Moves through a list much longer than the view and checks after each move that exactly the rows
// in view have a widget, that those left behind are deleted, and that staying in view causes no
// rebuild.
void TestItemBuilderHooks::rowWidgetsOnlyForVisibleRows() {
    QHash<QString, QPointer<QWidget>> made;
    QHash<QString, int> builds;
    MessageItemBuilder builder;
    builder.wholeItemBuilder = [&](const ChatMessage& message, QWidget* defaultContent,
                                   MessageItemBuilder::JumpCallback, bool, std::function<void()>,
                                   MessageItemBuilder::JumpCallback) -> QWidget* {
        QWidget* row = appRowHooks(message.msgID, 60, defaultContent);
        made.insert(message.msgID, row);
        ++builds[message.msgID];
        return row;
    };
    QList<ChatMessage> list;
    for (int i = 0; i < 60; ++i)
        list.append(messageHooks(QStringLiteral("m-%1").arg(i), ElemType::kText, 5000 - i));
    // Rows of 60 px in a view of 300 px: about five are in view out of sixty.
    openList(list, builder, false, 300);
    // Each row is built once each time it comes into view, and not again while it stays there.
    QSet<QString> inViewBefore;
    auto check = [&]() {
        // Rows scrolled out may be waiting for deletion; delivering the event first makes the null
        // checks on them meaningful.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QSet<QString> inView;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QRect r = m_view->rowRect(row);
            // A row counts as visible when any part of it lies in the view, so one cut off at the
            // top or bottom edge needs its widget too.
            const bool visible = !r.isNull() && r.bottom() >= 0 && r.top() < m_view->height();
            const QString id = m_model->messageAt(row).msgID;
            if (visible) inView.insert(id);
            QCOMPARE(m_view->rowWidget(row) != nullptr, visible);
            QCOMPARE(!made.value(id).isNull(), visible);
            // The counter starts from zero at each check: a row that was in view last time must
            // show 0 builds, a newcomer exactly 1.
            if (visible) QCOMPARE(builds.value(id), inViewBefore.contains(id) ? 0 : 1);
        }
        // Keeps the loop from passing on an empty view: 300 / 60 gives at least five rows.
        QVERIFY(inView.size() >= 5);
        QCOMPARE(m_view->rowWidgetCount(), inView.size());
        // Rows the layout brought into view on its way there were built once at most.
        for (auto it = builds.cbegin(); it != builds.cend(); ++it) QVERIFY(it.value() <= 1);
        // Both are reset last, so the next check measures just the move made in between.
        builds.clear();
        inViewBefore = inView;
    };
    check();
    // A short move keeps some of the rows in view; the longer one below, 1400 px against a view of
    // 300, replaces them all. Together they cover both sides of the build count.
    m_view->scrollBy(100);
    check();
    m_view->scrollBy(1400);
    check();
    // The first rows come back after their widgets were deleted, so they have to be built a second
    // time.
    m_view->setOffsetFromBottom(0);
    check();
}

void TestItemBuilderHooks::rowWidgetsAfterTheBuildersAreHandedOverAgain_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("kept");
    // A text row is made again by the builders it is handed.
    QTest::newRow("text") << int(ElemType::kText) << false;
    // A voice or video row keeps its widget and what it holds (a playing voice or video).
    QTest::newRow("voice") << int(ElemType::kSound) << true;
    QTest::newRow("video") << int(ElemType::kVideo) << true;
}

// Leaves a mark in the row's widget, hands the same parameters over again and looks whether the
// mark is still there. Whether it should be depends on the kind of message, as the data says.
void TestItemBuilderHooks::rowWidgetsAfterTheBuildersAreHandedOverAgain() {
    QFETCH(int, kind);
    QFETCH(bool, kept);
    MessageItemBuilder builder;
    builder.wholeItemBuilder = [](const ChatMessage& message, QWidget* defaultContent,
                                  MessageItemBuilder::JumpCallback, bool, std::function<void()>,
                                  MessageItemBuilder::JumpCallback) -> QWidget* {
        return appRowHooks(message.msgID, 70, defaultContent);
    };
    openList({messageHooks(QStringLiteral("m"), static_cast<ElemType>(kind))}, builder);
    const int row = rowOf(QStringLiteral("m"));
    // Held as a QPointer so that deletion shows as null. A plain pointer could match a new widget
    // that happened to get the same address.
    const QPointer<QWidget> before = m_view->rowWidget(row);
    QVERIFY(before);
    auto* label = before->findChild<QLabel*>();
    QVERIFY(label);
    // A text no builder produces: it can be found afterwards only if the widget itself was kept. A
    // rebuilt row shows its msgID, "m", instead.
    label->setText(QStringLiteral("playing 0:03"));
    // As the chat screen does on every refresh of its page: the same builders, handed over anew.
    m_view->setParams(m_view->params());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The application's row shows at once, without waiting for a scroll.
    QWidget* after = m_view->rowWidget(row);
    QVERIFY(after && after->isVisible());
    QCOMPARE(m_view->rowRect(row).height(), 70);
    // Checked for kept and rebuilt rows alike: in both cases the widget has to cover the row's
    // rectangle straight after the handover.
    QCOMPARE(QRect(after->mapTo(m_view.get(), QPoint(0, 0)), after->size()), m_view->rowRect(row));
    QCOMPARE(after == before.data(), kept);
    QCOMPARE(!before.isNull(), kept);
    QCOMPARE(after->findChild<QLabel*>()->text(),
             kept ? QStringLiteral("playing 0:03") : QStringLiteral("m"));
}

// Lets the builder change its answer for a row that is already on screen. The list has to drop the
// widget, go back to the row's own height and move the neighbouring row up against it.
void TestItemBuilderHooks::rowNoLongerBuiltWholeTakesItsOwnHeight() {
    constexpr int kHeight = 77;
    MessageItemBuilder builder;
    // The application builds the row itself, except while it is the jump's target.
    builder.wholeItemBuilder =
        [](const ChatMessage& message, QWidget* defaultContent, MessageItemBuilder::JumpCallback,
           bool isShowJump, std::function<void()>, MessageItemBuilder::JumpCallback) -> QWidget* {
        if (isShowJump) return nullptr;
        return appRowHooks(message.msgID, kHeight, defaultContent);
    };
    openList({messageHooks(QStringLiteral("a"), ElemType::kText, 1002),
              messageHooks(QStringLiteral("b"), ElemType::kText, 1001)},
             builder);
    const int row = rowOf(QStringLiteral("b"));
    QCOMPARE(m_view->rowRect(row).height(), kHeight);
    const int own = m_view->geometryOf(row).height;
    // Guards the test itself: if the two heights were equal, the comparison after the jump would
    // hold without anything having changed.
    QVERIFY(own != kHeight);
    m_vm->setJumpMsgID(QStringLiteral("b"));
    // Asked directly after the jump target is set, with no events processed, so the old widget
    // must be out of the list's hands at once.
    QVERIFY(!m_view->rowWidget(row));
    QCOMPARE(m_view->rowRect(row).height(), own);
    // "a" is the newer message and lies below "b". QRect::bottom() is the last pixel inside the
    // row, hence the + 1 for rows that touch without a gap.
    QCOMPARE(m_view->rowRect(rowOf(QStringLiteral("a"))).top(), m_view->rowRect(row).bottom() + 1);
}

// Both messages are texts, and the renderer wants a live widget for each. The list must still make
// just one, because the other row is covered by the application's card.
void TestItemBuilderHooks::noLiveWidgetOverAWholeRow() {
    MessageItemBuilder builder;
    builder.textRenderer = std::make_shared<LiveRendererHooks>();
    builder.wholeItemBuilder = [](const ChatMessage& message, QWidget*,
                                  MessageItemBuilder::JumpCallback, bool, std::function<void()>,
                                  MessageItemBuilder::JumpCallback) -> QWidget* {
        if (message.msgID != QLatin1String("whole")) return nullptr;
        return appRowHooks(message.msgID, 50, nullptr);
    };
    openList({messageHooks(QStringLiteral("whole"), ElemType::kText, 1002),
              messageHooks(QStringLiteral("painted"), ElemType::kText, 1001)},
             builder);
    QVERIFY(m_view->rowWidget(rowOf(QStringLiteral("whole"))));
    // Only the row the list paints gets the renderer's widget.
    QCOMPARE(m_view->liveWidgetCount(), 1);
    const QList<QLabel*> live = m_view->findChildren<QLabel*>(QStringLiteral("liveWidget"));
    QCOMPARE(live.size(), 1);
    QVERIFY(live.first()->isVisible());
    // The live widget lies on the bubble of the painted row, which also shows that it belongs to
    // that row and not to the one built whole.
    QCOMPARE(live.first()->mapTo(m_view.get(), QPoint(0, 0)),
             m_view->bubbleRect(rowOf(QStringLiteral("painted"))).topLeft());
}

// Produces a picture of an application's row between two ordinary ones, for a person to look at.
// The one thing checked by the test itself is the card's height.
void TestItemBuilderHooks::wholeItemPicture() {
    MessageItemBuilder builder;
    builder.wholeItemBuilder = [](const ChatMessage& message, QWidget* defaultContent,
                                  MessageItemBuilder::JumpCallback, bool, std::function<void()>,
                                  MessageItemBuilder::JumpCallback) -> QWidget* {
        if (message.msgID != QLatin1String("card")) return nullptr;
        return appRowHooks(QStringLiteral("应用自己的整行"), 90, defaultContent);
    };
    openList({messageHooks(QStringLiteral("after"), ElemType::kText, 1003),
              messageHooks(QStringLiteral("card"), ElemType::kText, 1002),
              messageHooks(QStringLiteral("before"), ElemType::kText, 1001)},
             builder, false, 400);
    // Narrower than the 800 px the list was opened with, so the rows are laid out again for the
    // new width; the events are processed before the picture is taken.
    m_view->resize(420, 400);
    QCoreApplication::processEvents();
    // The card's fixed height must hold at the new width as well.
    QCOMPARE(m_view->rowRect(rowOf(QStringLiteral("card"))).height(), 90);
    saveTestScreenshot(m_view.get(), QStringLiteral("kit_chat_view/whole_item_row"));
}

LUMORA_TEST_MAIN(TestItemBuilderHooks)
#include "tst_item_builder_hooks.moc"
