// The painted history list's hooks for the application's message builder: per-kind renderer
// overrides, rows whose content takes the whole row, the secondary-click hook ahead of the kit's
// menu, and the entry animation (asked once per row, grows from the top edge over 300 ms).

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "manual_clock.h"
#include "records/chat_enums.h"
#include "test_main.h"
#include "ui/utils/replied_message_abstract.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QLabel>
#include <QTest>

#include <memory>

namespace {

const QString kPeerHooks = QStringLiteral("bob");

// A fixed-size content that remembers nothing.
class FixedRendererHooks : public KIMUIKitMessageElementRenderer {
public:
    explicit FixedRendererHooks(bool bubbleRow = true) : m_bubbleRow(bubbleRow) {}
    KIMUIKitElementLayout layout(const KIMUIKitMessageElementContext&, int) const override {
        return {QSize(100, 30), nullptr};
    }
    void paint(QPainter*, const QRect&, const KIMUIKitElementLayout&,
               const KIMUIKitMessageElementContext&) const override {}
    bool isBubbleRow(const KIMUIKitMessageElementContext&) const override { return m_bubbleRow; }

private:
    bool m_bubbleRow;
};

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

ChatMessage replyHooks(const QString& msgID) {
    ChatMessage m = messageHooks(msgID, ElemType::kText);
    RepliedMessageAbstract abstract;
    abstract.summary = QStringLiteral("s");
    abstract.elemType = 1;
    abstract.msgID = QStringLiteral("q");
    abstract.timestamp = 900;
    abstract.seq = QStringLiteral("1");
    ChatMessage quoted;
    quoted.msgID = QStringLiteral("q");
    quoted.elemType = 1;
    m.cloudCustomData = CloudCustomData::replyText(quoted, abstract.toJsonText());
    return m;
}

}  // namespace

class TestItemBuilderHooks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void overridesReplaceTheRegistryPerKind();
    void contentThatTakesTheWholeRow();
    void secondaryClickComesBeforeTheKitMenu();
    void entryAnimationGrowsOncePerRow();

private:
    void openList(const QList<ChatMessage>& newestFirst, MessageItemBuilder builder,
                  bool enableMenu = false, int height = 900);
    int rowOf(const QString& msgID) const;
    int shownHeight(int row);

    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<KUIChatSeparateViewModel> m_vm;
    std::unique_ptr<KIMUIKitHistoryMessageListModel> m_model;
    std::unique_ptr<KIMUIKitHistoryMessageList> m_view;
};

void TestItemBuilderHooks::initTestCase() {
    m_clock = std::make_unique<ManualClock>();
    setupServiceLocator();
}

void TestItemBuilderHooks::cleanupTestCase() {
    resetServiceLocator();
    m_clock.reset();
}

void TestItemBuilderHooks::cleanup() {
    m_view.reset();
    m_model.reset();
    if (m_vm) m_vm->dispose();
    m_vm.reset();
    serviceLocator.get<KUIChatGlobalModel>()->removeMessageList(kPeerHooks);
    KIMUIKitMessageElementRegistry::instance().setCreateMessageTooltip({});
}

void TestItemBuilderHooks::openList(const QList<ChatMessage>& newestFirst,
                                    MessageItemBuilder builder, bool enableMenu, int height) {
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
    m_view->resize(800, height);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    m_view->visibleRows();
}

int TestItemBuilderHooks::rowOf(const QString& msgID) const {
    for (int r = 0; r < m_model->rowCount(); ++r)
        if (m_model->messageAt(r).msgID == msgID) return r;
    return -1;
}

int TestItemBuilderHooks::shownHeight(int row) {
    for (const auto& v : m_view->visibleRows())
        if (v.row == row) return v.height;
    return -1;
}

void TestItemBuilderHooks::overridesReplaceTheRegistryPerKind() {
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
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("t"))).bubble.size(), QSize(100, 30));
    // Replies keep the kit's drawing; kinds without an override take the registry's.
    auto& registry = KIMUIKitMessageElementRegistry::instance();
    const ChatMessage reply = replyHooks(QStringLiteral("r"));
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("r"))).renderer,
             registry.rendererFor(reply, true));
    QCOMPARE(m_view->geometryOf(rowOf(QStringLiteral("f"))).renderer,
             registry.rendererForType(static_cast<int>(ElemType::kFace)));
}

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
    QCOMPARE(whole.bubble, QRect((800 - 100) / 2, 0, 100, 30));
    QCOMPARE(whole.mark, KIMUIKitHistoryMessageListItem::Mark::none);
    const auto& normal = m_view->geometryOf(rowOf(QStringLiteral("t")));
    QVERIFY(!normal.wholeRow);
    QVERIFY(!normal.avatar.isNull());
}

void TestItemBuilderHooks::secondaryClickComesBeforeTheKitMenu() {
    int menus = 0;
    KIMUIKitMessageElementRegistry::instance().setCreateMessageTooltip(
        [&menus](const KIMUIKitMessageTooltipRequest&, QWidget* parent) {
            ++menus;
            return new QLabel(QStringLiteral("menu"), parent);
        });
    QList<std::pair<QString, QPoint>> asked;
    bool take = true;
    MessageItemBuilder builder;
    builder.onSecondaryClick = [&](const QPoint& pos, const ChatMessage& message) {
        asked.append({message.msgID, pos});
        return take;
    };
    openList({messageHooks(QStringLiteral("t"), ElemType::kText)}, builder, true);
    const int row = rowOf(QStringLiteral("t"));
    const QPoint at = m_view->bubbleRect(row).center();
    QTest::mousePress(m_view.get(), Qt::RightButton, {}, at);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().first, QStringLiteral("t"));
    QCOMPARE(asked.first().second, m_view->mapToGlobal(at));
    QCOMPARE(menus, 0);
    QVERIFY(!m_view->isMenuOpen());
    // Not taken: the kit's own menu opens.
    take = false;
    QTest::mousePress(m_view.get(), Qt::RightButton, {}, at);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(menus, 1);
    m_view->closeMenu();
    // Outside the content (the avatar) nothing is asked.
    const QRect avatar = m_view->geometryOf(row).avatar.translated(m_view->rowRect(row).topLeft());
    QTest::mousePress(m_view.get(), Qt::RightButton, {}, avatar.center());
    QCOMPARE(asked.size(), 2);
}

void TestItemBuilderHooks::entryAnimationGrowsOncePerRow() {
    QStringList askedFor;
    MessageItemBuilder builder;
    builder.shouldAnimateEntry = [&askedFor](const ChatMessage& message) {
        askedFor.append(message.msgID);
        return message.msgID == QLatin1String("new");
    };
    QList<ChatMessage> list{messageHooks(QStringLiteral("new"), ElemType::kText, 2000)};
    for (int i = 0; i < 60; ++i)
        list.append(messageHooks(QStringLiteral("old-%1").arg(i), ElemType::kText, 1000 - i));
    openList(list, builder, false, 500);
    const int row = rowOf(QStringLiteral("new"));
    QCOMPARE(askedFor.count(QStringLiteral("new")), 1);
    QVERIFY(!m_view->entryProgress(rowOf(QStringLiteral("old-0"))));
    QCOMPARE(shownHeight(row), 0);
    const int full = m_view->geometryOf(row).height;
    QVERIFY(full > 0);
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
    QVERIFY(askedFor.count(QStringLiteral("old-59")) <= 1);
}

LUMORA_TEST_MAIN(TestItemBuilderHooks)
#include "tst_item_builder_hooks.moc"
