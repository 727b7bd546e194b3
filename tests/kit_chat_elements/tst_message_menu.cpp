// Which entries the message menu offers, and the menu widget on the desktop and the phone.

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/life_cycle/kim_callback.h"
#include "clock.h"
#include "element_test_support.h"
#include "manual_clock.h"
#include "test_await.h"
#include "test_main.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip_rules.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/KIMUIKitMessageReaction/kim_uikit_message_reaction_select_emoji.h"

#include <QTemporaryDir>
#include <QTest>

using Rules = KIMUIKitMessageTooltipRules;

namespace {

// Checks the message menu on two levels: the rules that turn facts about a message into a list of
// entries, and the widget that shows them. Rule tests mostly start from ownText(), change a few
// facts and compare entry ids, in places after applySwitches() has removed whatever allOff() turns
// off. Widget tests fill an Options, build the menu under a ManualClock set to this fixed time and
// then press, click or activate. Results come back through the option callbacks into local
// counters and lists, which are declared before the menu so that they outlive it.
constexpr qint64 kNowMs = 1767225600000LL;

// Keeps the order of the entries, so comparing the result with a list checks both which entries
// are offered and where they stand.
QStringList ids(const QList<MessageToolTipItem>& items) {
    QStringList list;
    for (const auto& item : items) list.append(item.id);
    return list;
}

// The message timestamp is in seconds while nowMs is in milliseconds, hence the division. An age
// of 119 gives 1767225600 - 119 = 1767225481, and a negative age would put the message in the
// future.
Rules::Facts ownText(qint64 ageSecs) {
    Rules::Facts facts;
    facts.message = textMessage(QStringLiteral("m1"), QStringLiteral("hi"));
    facts.message.timestamp = kNowMs / 1000 - ageSecs;
    facts.nowMs = kNowMs;
    return facts;
}

// Turns off the seven built-in entries that have a switch here. The mute and remove entries for
// group managers, the application's additional items and its extra view are untouched by these
// switches, and several tests rely on that to see them alone.
ToolTipsConfig allOff() {
    ToolTipsConfig config;
    config.showCopyItem = config.showForwardItem = config.showReplyItem = false;
    config.showMultiSelectItem = config.showDeleteItem = config.showRevokeItem = false;
    config.showTranslateItem = false;
    return config;
}

// An application's menu view whose entries wrap: one entry per line when narrow, all on one line
// at a menu's width (as the customer-service menu lays out).
class WrappingView : public QWidget {
public:
    using QWidget::QWidget;
    // Qt layouts only ask for heightForWidth() when this returns true.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width >= 300 ? 60 : 360; }
    // The hint depends on the width the view has at that moment. A new child widget is 100 px wide
    // by Qt's default, so it hints a height of 360, while the same view at 300 px or more needs
    // only 60.
    QSize sizeHint() const override { return QSize(334, heightForWidth(width())); }
};

// Member operations that answer only when the test lets them: the menu has closed by then.
class GatedMemberBackend : public KIMUIKitMessageTooltipBackend {
public:
    // Answers at once, without the gate, so only the operation itself is held back. value(0)
    // yields an empty id for an empty list instead of reading out of range, and role 200 makes the
    // target a plain member in terms of the roles used below.
    QCoro::Task<ChatValueResult<QList<GroupMemberInfo>>> getGroupMembersInfo(
        QString, QList<QString> userIDs) override {
        GroupMemberInfo member;
        member.userID = userIDs.value(0);
        member.role = 200;
        co_return ChatValueResult<QList<GroupMemberInfo>>::success({member});
    }
    QCoro::Task<ChatResult> muteMember(QString, QString, qint64) override {
        // The local copy of the shared pointer lives in the coroutine frame, so the Completion
        // being waited on stays alive even if the backend or its gate member goes first.
        const std::shared_ptr<Completion<bool>> open = gate;
        co_await open->wait();
        co_return ChatResult{};
    }
    QCoro::Task<ChatResult> kickGroupMember(QString, QList<QString>, QString) override {
        const std::shared_ptr<Completion<bool>> open = gate;
        co_await open->wait();
        co_return ChatResult{};
    }
    // Confirms immediately, so the remove action goes straight on to kickGroupMember() and no
    // dialog has to be answered in the test.
    QCoro::Task<bool> confirmKick(QPointer<QWidget>) override { co_return true; }
    void publishMemberMuteChange(const QString&, const QString&, qint64) override {}

    // One gate serves both muteMember() and kickGroupMember(): a single complete(true) releases
    // whichever of them is waiting.
    std::shared_ptr<Completion<bool>> gate = std::make_shared<Completion<bool>>();
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the slot of the same name, which then runs once per row. The class has no members, so no
// test depends on what another left behind.
class TestMessageMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins down the order of the full list and the time limit for taking a message back: at 119
    // seconds "revoke" is offered, at exactly 120 it is gone. The label checks use positions, so
    // they hold only as long as the order compared first does.
    void ownRecentTextOffersEverything() {
        const auto items = Rules::builtInItems(ownText(119));
        QCOMPARE(ids(items), (QStringList{"copyMessage", "forwardMessage", "replyMessage",
                                          "multiSelect", "delete", "translate", "revoke"}));
        QCOMPARE(items[0].label, QStringLiteral("复制"));
        QCOMPARE(items[2].label, QStringLiteral("引用"));
        QCOMPARE(items[6].label, QStringLiteral("撤回"));
        QVERIFY(!ids(Rules::builtInItems(ownText(120))).contains("revoke"));
    }

    // The flag changes the wording of the third entry only; its id stays "replyMessage", which is
    // why the position is used here.
    void mentionOnReplyLabel() {
        auto facts = ownText(10);
        facts.mentionOnReply = true;
        QCOMPARE(Rules::builtInItems(facts)[2].label, QStringLiteral("回复"));
    }

    void applicationConfigurationLeavesNothing() {
        const auto items = Rules::applySwitches(Rules::builtInItems(ownText(10)), allOff());
        QVERIFY(items.isEmpty());
        // Desktop: closes while built; phone: only with the panel or an extra view.
        QVERIFY(Rules::isEmptyMenu(false, true, true, false, false));
        // The next checks vary one flag at a time. With the second flag set, the third does not
        // keep the menu open but the fourth does; with the second cleared, the third or the fifth
        // is enough on its own. With all five false nothing is left to show.
        QVERIFY(!Rules::isEmptyMenu(false, true, true, true, false));
        QVERIFY(!Rules::isEmptyMenu(false, false, true, false, false));
        QVERIFY(!Rules::isEmptyMenu(false, false, false, false, true));
        QVERIFY(Rules::isEmptyMenu(false, false, false, false, false));
    }

    // Role 300 is enough in a "Public" group, whereas a "Work" group needs 400. Role 200 is
    // refused even in the group type that accepts 300.
    void managersSeeMuteAndRemove_data() {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("groupType");
        QTest::addColumn<bool>("offered");
        QTest::newRow("admin, public") << 300 << "Public" << true;
        QTest::newRow("owner, work") << 400 << "Work" << true;
        QTest::newRow("admin, work") << 300 << "Work" << false;
        QTest::newRow("member") << 200 << "Public" << false;
    }
    void managersSeeMuteAndRemove() {
        QFETCH(int, role);
        QFETCH(QString, groupType);
        QFETCH(bool, offered);
        GroupInfo group;
        group.groupID = QStringLiteral("g1");
        group.groupType = groupType;
        Rules::Facts facts = ownText(500);
        // The base message is the user's own, so both the flag and the sender are changed to make
        // it someone else's. targetUserID() compares the sender with the signed-in id, and without
        // a target there is nobody to mute or remove.
        facts.message.isSelf = false;
        facts.message.sender = QStringLiteral("peer");
        facts.canManageGroupMembers = Rules::canManageGroupMembers(true, role, group);
        facts.targetUserID = Rules::targetUserID(facts.message, QStringLiteral("me"));
        // With the switchable entries off, what remains is exactly the management entries, so a
        // refused row must give an empty list rather than a shorter one.
        const auto items = Rules::applySwitches(Rules::builtInItems(facts), allOff());
        const QStringList expected = offered ? QStringList{"muteUser", "kickUser"} : QStringList{};
        QCOMPARE(ids(items), expected);
        // The guard keeps items[0] from being read when the row expects an empty list.
        if (offered) QCOMPARE(items[0].label, QStringLiteral("禁言该用户"));
    }

    void mutedTargetIsOfferedUnmute() {
        Rules::Facts facts = ownText(500);
        facts.canManageGroupMembers = true;
        facts.targetUserID = QStringLiteral("peer");
        // Mute times are in seconds: 1767225660 lies a minute ahead of now, so the entry turns
        // into its opposite with its own label and icon while the id stays "muteUser".
        facts.targetMuteUntil = kNowMs / 1000 + 60;
        const auto items = Rules::builtInItems(facts);
        const auto mute = std::find_if(items.begin(), items.end(),
                                       [](const auto& i) { return i.id == "muteUser"; });
        QCOMPARE(mute->label, QStringLiteral("解禁该用户"));
        QCOMPARE(mute->iconAsset, QStringLiteral("images/mic_on.png"));
        // The boundary: a mute that ends exactly at the current second no longer counts as muted.
        QVERIFY(!Rules::isTargetMuted(kNowMs / 1000, kNowMs));
    }

    void ownMessageOrNoSenderHasNoTarget() {
        ChatMessage message = textMessage("m", "x");
        QCOMPARE(Rules::targetUserID(message, QStringLiteral("me")), std::nullopt);
        // An empty sender also differs from "me", so comparing ids alone would make it a target.
        // It has to be ruled out separately.
        message.sender.clear();
        QCOMPARE(Rules::targetUserID(message, QStringLiteral("me")), std::nullopt);
    }

    // At 10 seconds old and with the administrator's right set, the message meets both grounds for
    // "revoke", yet status 3 overrules them. The last three checks show that the administrator's
    // right needs the first argument true as well as a high enough role.
    void failedMessageIsNeverRecalled() {
        Rules::Facts facts = ownText(10);
        facts.message.status = 3;
        facts.adminCanRecall = true;
        QVERIFY(!ids(Rules::builtInItems(facts)).contains("revoke"));
        QVERIFY(Rules::isAdminCanRecall(true, 400));
        QVERIFY(!Rules::isAdminCanRecall(false, 400));
        QVERIFY(!Rules::isAdminCanRecall(true, 200));
    }

    void desktopImageCopyNeedsTheFile() {
        QTemporaryDir dir;
        ChatMessage image;
        image.msgID = QStringLiteral("i1");
        image.elemType = 3;
        image.imageElem = ImageContent{};
        ImageVariant variant;
        variant.type = 0;
        variant.localUrl = dir.path() + QStringLiteral("/missing.png");
        image.imageElem->imageList.append(variant);
        // The path is set but no file exists there yet, so a filled localUrl alone does not count
        // as having the image.
        QVERIFY(!Rules::hasFile(image));
        Rules::Facts facts;
        facts.message = image;
        facts.hasLocalFile = Rules::hasFile(image);
        QVERIFY(!ids(Rules::builtInItems(facts)).contains("copyMessage"));
        writePicture(dir.path(), QStringLiteral("missing.png"), QSize(10, 10));
        // hasLocalFile is a stored answer, not a live check. Once the picture is written,
        // hasFile() has to be asked again before the rules can offer the copy entry.
        facts.hasLocalFile = Rules::hasFile(image);
        QVERIFY(ids(Rules::builtInItems(facts)).contains("copyMessage"));
        // Even with the file on disk the phone form does not offer to copy an image.
        facts.isDesktop = false;
        QVERIFY(!ids(Rules::builtInItems(facts)).contains("copyMessage"));
    }

    void voteAndCallingMessages() {
        Rules::Facts facts = ownText(500);
        facts.isVoteMessage = true;
        QVERIFY(!ids(Rules::builtInItems(facts)).contains("forwardMessage"));
        QVERIFY(ids(Rules::builtInItems(facts)).contains("replyMessage"));
        // Reset first, so that the second half depends on the message content alone. A vote loses
        // only "forwardMessage"; this custom message loses "replyMessage" too.
        facts.isVoteMessage = false;
        facts.message.elemType = 2;
        facts.message.customElem = CustomContent{QStringLiteral(R"({"businessID":1})"), {}, {}};
        const QStringList list = ids(Rules::builtInItems(facts));
        QVERIFY(!list.contains("forwardMessage"));
        QVERIFY(!list.contains("replyMessage"));
    }

    void translatedMessageHasNoTranslateItem() {
        Rules::Facts facts = ownText(500);
        facts.message.localCustomData = QStringLiteral(R"({"translatedText":"你好"})");
        QVERIFY(!ids(Rules::builtInItems(facts)).contains("translate"));
        // Only a non-empty translation hides the entry. An empty string, or valid JSON that is not
        // an object such as [1], counts as not translated.
        facts.message.localCustomData = QStringLiteral(R"({"translatedText":""})");
        QVERIFY(ids(Rules::builtInItems(facts)).contains("translate"));
        facts.message.localCustomData = QStringLiteral("[1]");
        QVERIFY(ids(Rules::builtInItems(facts)).contains("translate"));
    }

    void desktopMenuOfTheApplicationClosesAtOnce() {
        ManualClock clock(kNowMs);
        int closed = 0;
        KIMUIKitMessageTooltip::Options options;
        options.toolTipsConfig = allOff();
        options.message = textMessage("m1", "hi");
        // This runs inside the menu's constructor, before the menu variable is usable, so the
        // callback may only touch things that already exist.
        options.onCloseMenu = [&] { ++closed; };
        options.isDesktop = true;
        options.selfUserID = QStringLiteral("me");
        KIMUIKitMessageTooltip menu(options);
        QCOMPARE(closed, 1);
        QVERIFY(menu.items().isEmpty());
    }

    void desktopEntriesReactOnPress() {
        ManualClock clock(kNowMs);
        int clicked = 0;
        KIMUIKitMessageTooltip::Options options;
        options.toolTipsConfig = allOff();
        // Entries from this builder are added whatever the switches say: every built-in entry is
        // off and "fav" is still listed.
        options.toolTipsConfig.additionalItemsBuilder = [&](const ChatMessage&,
                                                            std::function<void()>) {
            return QList<MessageToolTipItem>{{QStringLiteral("收藏"), QStringLiteral("fav"),
                                              QStringLiteral("images/fav.png"),
                                              [&] { ++clicked; }}};
        };
        options.message = textMessage("m1", "hi");
        options.isDesktop = true;
        options.showReactionPanel = true;
        options.selfUserID = QStringLiteral("me");
        KIMUIKitMessageTooltip menu(options);
        // itemRect() gives positions inside the widget, so the menu needs its real size before a
        // point is taken from it.
        menu.resize(menu.sizeHint());
        menu.show();
        QCOMPARE(ids(menu.items()), QStringList{"fav"});
        // Opened by right click: no reaction panel on the desktop.
        QVERIFY(!menu.reactionPanel()->isVisible());
        // Only a press is sent, with no release, so the count proves that the entry acts on the
        // way down.
        QTest::mousePress(&menu, Qt::LeftButton, {}, menu.itemRect("fav").center());
        QCOMPARE(clicked, 1);
    }

    void hoverBarMenuIsThePanelAlone() {
        ManualClock clock(kNowMs);
        QList<int> selected;
        KIMUIKitMessageTooltip::Options options;
        options.message = textMessage("m1", "hi");
        options.isDesktop = true;
        // The built-in entries keep their default switches here, so the empty rectangle for
        // "copyMessage" below comes from the expanded panel hiding them, not from the
        // configuration.
        options.startExpanded = true;
        options.selfUserID = QStringLiteral("me");
        options.onSelectReaction = [&](int c) { selected.append(c); };
        KIMUIKitMessageTooltip menu(options);
        menu.resize(350, 400);
        menu.show();
        QVERIFY(menu.reactionPanel()->isVisible());
        QVERIFY(menu.itemRect("copyMessage").isEmpty());
        auto* panel = menu.reactionPanel();
        // Cells are addressed by code point, and the same number comes back through
        // onSelectReaction: 0x2764 in, 0x2764 out.
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0x2764).center());
        QCOMPARE(selected, QList<int>{0x2764});
    }

    void customerServiceMenuOnThePhone() {
        ManualClock clock(kNowMs);
        int closed = 0;
        KIMUIKitMessageTooltip::Options options;
        options.toolTipsConfig = allOff();
        options.toolTipsConfig.extraWidgetBuilder = [](const ChatMessage&, std::function<void()>,
                                                       QWidget* parent) -> QWidget* {
            auto* view = new QWidget(parent);
            view->setObjectName(QStringLiteral("serviceMenu"));
            view->setFixedHeight(40);
            return view;
        };
        options.message = textMessage("m1", "hi");
        options.message.elemType = 2;  // custom: no reaction panel
        // With the entries and the panel both off, the extra view is the only thing that keeps
        // this menu open. That makes the closed count of 0 meaningful.
        options.showReactionPanel = false;
        options.isDesktop = false;
        options.selfUserID = QStringLiteral("me");
        options.onCloseMenu = [&] { ++closed; };
        KIMUIKitMessageTooltip menu(options);
        menu.resize(350, 200);
        menu.show();
        QCOMPARE(closed, 0);
        QVERIFY(menu.findChild<QWidget*>("serviceMenu") != nullptr);
        QVERIFY(menu.extraView()->isVisible());
        // A view whose height follows its width gets the height of the width it is given, not
        // that of the width it had before (the menu would be mostly empty).
        options.toolTipsConfig.extraWidgetBuilder = [](const ChatMessage&, std::function<void()>,
                                                       QWidget* parent) -> QWidget* {
            return new WrappingView(parent);
        };
        QWidget window;  // in a window, as menus open: a child starts small
        window.resize(390, 844);
        window.show();
        // The window owns the menu and deletes it at the end of the test; the reference only saves
        // writing a pointer.
        auto& wrapping = *new KIMUIKitMessageTooltip(options, &window);
        wrapping.resize(350, 20);
        wrapping.show();
        QWidget* view = wrapping.extraView();
        QVERIFY(view && view->isVisible());
        QVERIFY(view->width() >= 300);
        // At 300 px or more the view wants 60. A height of 360 would mean that it was measured at
        // its earlier, narrow width.
        QCOMPARE(view->height(), 60);
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge
        // below it; the remaining 4 px are the margin under the view.
        QCOMPARE(wrapping.minimumHeight(), view->geometry().bottom() + 1 + 4);
        // The desktop form never shows it, and so closes at once.
        options.isDesktop = true;
        KIMUIKitMessageTooltip desktop(options);
        // The counter is shared by all three menus through the same options, so a value of 1 also
        // shows that the wrapping menu did not close.
        QCOMPARE(closed, 1);
        QVERIFY(desktop.extraView() == nullptr);
    }

    // The list closes the menu (and deletes it) as soon as an entry is chosen; the member
    // operations finish later and their outcome still reaches the application.
    void memberActionsReportAfterTheMenuHasGone_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("ownSink");
        QTest::newRow("mute") << "muteUser" << QStringLiteral("已禁言该用户") << true;
        QTest::newRow("remove") << "kickUser" << QStringLiteral("已移除群用户") << true;
        // Without a sink of its own the notice goes to the application through the kit core.
        QTest::newRow("mute, to the kit core")
            << "muteUser" << QStringLiteral("已禁言该用户") << false;
        QTest::newRow("remove, to the kit core")
            << "kickUser" << QStringLiteral("已移除群用户") << false;
    }
    void memberActionsReportAfterTheMenuHasGone() {
        QFETCH(QString, id);
        QFETCH(QString, notice);
        QFETCH(bool, ownSink);
        ElementTestKit kit;
        ManualClock clock(kNowMs);
        KUIChatSeparateViewModel model;
        model.initForEachConversation(ConvType::group, QStringLiteral("g1"), {},
                                      QStringLiteral("g1"));
        // Declared outside the menu's lifetime on purpose: the operation is still running in the
        // backend, and still writes to the notices, after the menu is deleted.
        GatedMemberBackend backend;
        QStringList notices;
        KIMUIKitMessageTooltip::Options options;
        options.toolTipsConfig = allOff();
        options.message = textMessage("g-m1", "hello", false);
        options.message.groupID = QStringLiteral("g1");
        options.model = &model;
        options.isDesktop = false;
        options.showReactionPanel = false;
        options.selfUserID = QStringLiteral("me");
        GroupMemberInfo owner;
        owner.userID = QStringLiteral("me");
        owner.role = 400;
        options.selfMemberInfo = owner;
        options.backend = &backend;
        // In the rows without a sink onNotice stays empty, and the outcome is expected in
        // kit.notices instead.
        if (ownSink) {
            options.onNotice = [&notices](const KIMCallback& callback) {
                notices.append(callback.infoText.value_or(QString()));
            };
        }
        // A QPointer turns null when the widget is destroyed, which is how the test sees that the
        // menu has gone. It is also still null while the constructor runs, so the close callback
        // checks it first.
        QPointer<KIMUIKitMessageTooltip> menu;
        options.onCloseMenu = [&menu]() {
            // The callback is reached from the menu's own activate(), so deletion is left to the
            // event loop. Deleting directly would destroy the object while its method is still
            // running.
            if (menu) menu->deleteLater();
        };
        menu = new KIMUIKitMessageTooltip(options);
        QCOMPARE(ids(menu->items()), (QStringList{"muteUser", "kickUser"}));
        menu->activate(id);
        QTRY_VERIFY(menu.isNull());
        // The gate opens only once the menu is gone, so the notice cannot have been produced while
        // the widget still existed.
        backend.gate->complete(true);
        QTRY_COMPARE(ownSink ? notices : kit.notices, QStringList{notice});
        // The notice must arrive in one place only, so the other list has to stay empty.
        QVERIFY(ownSink ? kit.notices.isEmpty() : notices.isEmpty());
    }

    void phoneExpandingThePanelHidesTheItems() {
        ManualClock clock(kNowMs);
        KIMUIKitMessageTooltip::Options options;
        options.message = textMessage("m1", "hi");
        options.isDesktop = false;
        options.selfUserID = QStringLiteral("me");
        KIMUIKitMessageTooltip menu(options);
        menu.resize(350, 300);
        menu.show();
        QVERIFY(!menu.itemRect("copyMessage").isEmpty());
        auto* panel = menu.reactionPanel();
        // Code 0 addresses the expand toggle rather than an emoji. The entry was visible just
        // before, so its empty rectangle afterwards is the effect of this click.
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->cellRect(0).center());
        QVERIFY(menu.isReactionPanelExpanded());
        QVERIFY(menu.itemRect("copyMessage").isEmpty());
    }
};

LUMORA_TEST_MAIN(TestMessageMenu)
#include "tst_message_menu.moc"
