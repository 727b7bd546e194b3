// Not a test: renders the kit's lists into PNG files to look at
// (kit_lists_gallery OUTPUT_DIR). A kit signed in against the in-process server supplies the
// friends, applications, blocked users, groups and join requests.

#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "test_server.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitBlackList/kim_uikit_black_list.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"
#include "ui/views/KIMUIKitConversation/kim_ui_kit_conversation_total_unread.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group_application_list.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_new_contact.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_unread_count.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Renders the kit's list widgets offscreen and saves each as a PNG. Users, friendships and groups
// are created on the in-process chat service first, then the kit signs in and further peers send
// friend and join requests. After the friendship data is loaded again, each list in turn is put
// into one shared window, given time to fill and grabbed. The conversation list alone shows
// handmade entries, set straight into its view model, while the other lists rely on the data
// prepared through the session.
const QString kMe = QStringLiteral("gal_me");

// The id's prefix decides the kind: "group_g1" gives type 2 and groupID "g1" (6 characters cut),
// while other ids lose 4, so "c2c_anna" gives type 1 and userID "anna". An empty text leaves
// lastMessage unset, as the draft entry needs. The age counts back from now, so the pictures show
// the same distances in time whenever they are made.
ChatConversation conversation(const QString& id, const QString& name, qint64 key,
                              const QString& text, qint64 ageSecs) {
    ChatConversation c;
    c.conversationID = id;
    c.showName = name;
    c.orderKey = key;
    if (id.startsWith(QStringLiteral("group_"))) {
        c.type = 2;
        c.groupID = id.mid(6);
    } else {
        c.type = 1;
        c.userID = id.mid(4);
    }
    if (!text.isEmpty()) {
        ChatMessage m;
        m.timestamp = QDateTime::currentSecsSinceEpoch() - ageSecs;
        m.elemType = 1;
        m.textElem = TextContent{text};
        c.lastMessage = m;
    }
    return c;
}

void save(QWidget* widget, const QString& dir, const QString& name) {
    // Events and a short wait let pending layout and loading finish; a grab straight after a
    // change could show the earlier state.
    QCoreApplication::processEvents();
    QTest::qWait(100);
    widget->grab().save(QDir(dir).filePath(name));
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The second family is used where the first isn't installed; both cover the Chinese labels.
    app.setFont(QFont(
        QStringList{QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")}, 10));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QDir().mkpath(out);

    KitFixture session;
    session.createUser(kMe, QStringLiteral("我"));
    auto& chat = session.chat();
    // These friendships are made directly on the service before the kit signs in, so no request
    // has to be sent and accepted.
    for (const auto& [id, nick] :
         QList<std::pair<QString, QString>>{{QStringLiteral("anna"), QStringLiteral("Anna")},
                                            {QStringLiteral("zhang"), QStringLiteral("张三")},
                                            {QStringLiteral("li"), QStringLiteral("李四")},
                                            {QStringLiteral("bob"), QStringLiteral("Bob")}}) {
        session.createUser(id, nick);
        chat.makeFriends(kMe, id);
    }
    session.createUser(QStringLiteral("pest"), QStringLiteral("骚扰者"));
    // Created without a nickname, so the blacklist gets one entry with a nickname and one without.
    session.createUser(QStringLiteral("spam"));
    for (const QString& name : {QStringLiteral("Alpha 项目组"), QStringLiteral("北京同学会"),
                                QStringLiteral("123 测试"), QStringLiteral("周末徒步")}) {
        chat.createGroupAs(kMe, QStringLiteral("Public"), name, {});
    }
    // The id is kept because the join requests and the application list at the end both need it.
    const QString approvalGroup =
        *chat.createGroupAs(kMe, QStringLiteral("Public"), QStringLiteral("审核群"), {}).data;
    session.signIn(kMe);
    session.waitForSelfInfo();
    // These requests come from signed-in peers and are left unanswered, to fill the new contact
    // list. The second one has neither nickname nor wording; its peer is added with the id "zhao"
    // as nickname.
    for (const auto& [id, nick, wording] : QList<std::tuple<QString, QString, QString>>{
             {QStringLiteral("wang"), QStringLiteral("王五"), QStringLiteral("我是王五，加个好友")},
             {QStringLiteral("zhao"), QString(), QString()},
             {QStringLiteral("chen"), QStringLiteral("陈老师"), QString()}}) {
        ChatClient* peer = session.addPeer(id, nick.isEmpty() ? id : nick);
        await(peer->friendshipManager().addFriend(FriendRelationScope::kBoth, kMe, wording,
                                                  QString(), QString()));
    }
    for (const QString& id : {QStringLiteral("joiner1"), QStringLiteral("joiner2")}) {
        ChatClient* peer =
            session.addPeer(id, id == QStringLiteral("joiner1") ? QStringLiteral("小明")
                                                                : QStringLiteral("joiner2"));
        await(peer->joinGroup(approvalGroup, QStringLiteral("请让我加入")));
    }
    await(session.kitClient().friendshipManager().addToBlackList(
        {QStringLiteral("pest"), QStringLiteral("spam")}));
    // Gives the effects of the peers' calls time to reach the kit before the friendship data is
    // loaded, so that the load sees all of them.
    QTest::qWait(500);
    await(serviceLocator.get<KUIFriendShipViewModel>()->loadData());
    QTest::qWait(300);

    QWidget window;
    window.resize(1280, 800);
    KUIKitScreenUtils::getFormFactor(&window);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    window.show();

    // Swaps the window's content. An item from takeAt() belongs to the caller, so it is deleted by
    // hand, while its widget goes through deleteLater() in case events for it are still pending. A
    // list shown earlier must therefore not be used after the next call. The window becomes the
    // parent of the new content, whose fixed 400 x 720 leaves room beside it in the 1280 x 800
    // window.
    const auto pane = [&window, layout](QWidget* content) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        content->setFixedSize(400, 720);
        layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
        QCoreApplication::processEvents();
        return content;
    };

    // Conversations: a draft with mentions, a muted group with unread messages, a pinned old
    // chat, a VIP group, online partners, the selection.
    auto* model = serviceLocator.get<KUIConversationViewModel>();
    QList<ChatConversation> list;
    ChatConversation draft =
        conversation(QStringLiteral("group_g1"), QStringLiteral("产品讨论组"), 90, QString(), 0);
    draft.draftText = QStringLiteral("明天再说");
    draft.draftTimestamp = QDateTime::currentSecsSinceEpoch() - 120;
    // Two mentions of different types in one conversation, so the row has to deal with both.
    draft.groupAtInfoList = {GroupAtInfo{QStringLiteral("1"), 2},
                             GroupAtInfo{QStringLiteral("2"), 1}};
    list.append(draft);
    ChatConversation vip = conversation(QStringLiteral("group_g2"), QStringLiteral("金牌会员群"),
                                        80, QStringLiteral("欢迎新成员"), 600);
    vip.unreadCount = 5;
    list.append(vip);
    ChatConversation muted = conversation(QStringLiteral("group_g3"), QStringLiteral("免打扰的群"),
                                          70, QStringLiteral("今天的会议取消了"), 3600);
    muted.recvOpt = 2;
    muted.unreadCount = 12;
    list.append(muted);
    ChatConversation anna = conversation(QStringLiteral("c2c_anna"), QStringLiteral("Anna"), 60,
                                         QStringLiteral("好的，晚上见"), 86400);
    // A three-digit count, to see how the unread badge copes with a long number.
    anna.unreadCount = 120;
    list.append(anna);
    list.append(conversation(
        QStringLiteral("c2c_zhang"), QStringLiteral("张三"), 50,
        QStringLiteral("这是一条很长很长的消息，长到一行放不下，需要在末尾省略"), 3 * 86400));
    // It has the lowest order key of the list, 10, so a place above the others can come only from
    // isPinned.
    ChatConversation pinned = conversation(QStringLiteral("c2c_li"), QStringLiteral("李四（置顶）"),
                                           10, QStringLiteral("周一交报告"), 40 * 86400);
    pinned.isPinned = true;
    list.append(pinned);
    // The ages in this list run from ten minutes to 400 days, so the time column has to show
    // today, recent days and an earlier year.
    list.append(conversation(QStringLiteral("group_g4"), QStringLiteral("过期会员群"), 40,
                             QStringLiteral("[图片]"), 400 * 86400));
    // Replaces whatever the sign-in loaded. The list and the selection are set before the widget
    // is built, so its first painting already has them.
    model->setConversationList(list);
    model->setSelectedConversation(anna);

    KIMUIKitConversationController controller;
    KIMUIKitConversationOptions options;
    // The options hold only the controller's address, so it has to live as long as the list uses
    // it.
    options.controller = &controller;
    options.isShowOnlineStatus = true;
    // A message without a text element gives an empty line instead of reading a missing value.
    options.lastMessageBuilder = [](const ChatMessage& message, const QList<GroupAtInfo>&) {
        return KIMUIKitLine{KIMUIKitLineSpan::textSpan(
            message.textElem ? message.textElem->text : QString(), {}, true)};
    };
    // Covers the VIP cases by group: g2 is valid at level 5, g4 expired at level 9, g3 valid at
    // level 2, and g1 has no entry at all. The coroutine has no co_await, so reading groupID
    // through a reference is fine; with a suspension before its use the string would have to be
    // copied.
    options.vipInfoLoader = [](const QString& groupID) -> QCoro::Task<std::optional<QVariantMap>> {
        if (groupID == QStringLiteral("g2")) {
            co_return QVariantMap{{QStringLiteral("is_vip"), true},
                                  {QStringLiteral("vip_level"), 5}};
        }
        if (groupID == QStringLiteral("g4")) {
            co_return QVariantMap{{QStringLiteral("is_vip"), true},
                                  {QStringLiteral("is_expired"), true},
                                  {QStringLiteral("vip_level"), 9}};
        }
        if (groupID == QStringLiteral("g3")) {
            co_return QVariantMap{{QStringLiteral("is_vip"), true},
                                  {QStringLiteral("vip_level"), 2}};
        }
        co_return std::nullopt;
    };
    options.secondaryMenuBuilder = [](const ChatConversation&, std::function<void()>) {
        // The menu is created without a parent, so whoever calls the builder has to take it over.
        // Its buttons are connected to nothing, as only their look matters here.
        auto* menu = new QWidget;
        menu->setStyleSheet(QStringLiteral("background: white; border: 1px solid #E5E6E9;"));
        auto* menuLayout = new QVBoxLayout(menu);
        for (const QString& text :
             {QStringLiteral("置顶"), QStringLiteral("清空消息"), QStringLiteral("删除会话")}) {
            menuLayout->addWidget(new QPushButton(text));
        }
        menu->setFixedSize(140, 130);
        return menu;
    };
    auto* conversations = new KIMUIKitConversation(options);
    pane(conversations);
    // This picture is thrown away: it makes the list lay itself out and paint once, and the wait
    // gives work started by that, such as VIP lookups, time to finish before the saved one.
    conversations->grab();
    QTest::qWait(200);
    save(conversations, out, QStringLiteral("conversation_list.png"));
    // The menu of a right-click, over the whole window.
    conversations->openMenu(anna, window.mapToGlobal(QPoint(200, 300)));
    // Saves the whole window, since the menu isn't confined to the list's 400 pixels.
    save(&window, out, QStringLiteral("conversation_menu.png"));
    conversations->closeMenu();

    auto* total = new KIMUIKitConversationTotalUnread;
    // This widget never enters the window and so has no parent to delete it; it is grabbed at once
    // and deleted by hand, as is the contact badge further down.
    total->grab().save(QDir(out).filePath(QStringLiteral("total_unread.png")));
    delete total;

    KIMUIKitContactOptions contactOptions;
    contactOptions.topList = {
        TopListItem{QStringLiteral("新的联系人"), QStringLiteral("new"), {}, {}},
        TopListItem{QStringLiteral("我的群聊"), QStringLiteral("groups"), {}, {}},
        TopListItem{QStringLiteral("黑名单"), QStringLiteral("black"), {}, {}}};
    contactOptions.topListItemBuilder = [](const TopListItem&) -> QWidget* { return nullptr; };
    contactOptions.isShowOnlineStatus = true;
    pane(new KIMUIKitContact(contactOptions));
    QTest::qWait(500);
    // pane() empties the layout before adding, so item 0 is the contact list just created.
    save(layout->itemAt(0)->widget(), out, QStringLiteral("contact_list.png"));

    auto* newContact = new KIMUIKitNewContact({}, std::nullopt);
    pane(newContact);
    save(newContact, out, QStringLiteral("new_contact.png"));
    auto* badge = new KIMUIKitUnreadCount(22, 22);
    badge->grab().save(QDir(out).filePath(QStringLiteral("new_contact_badge.png")));
    delete badge;

    auto* blackList = new KIMUIKitBlackList({}, {});
    pane(blackList);
    save(blackList, out, QStringLiteral("black_list.png"));

    KIMUIKitGroupOptions groupOptions;
    // Each row is 56 pixels high, and the function below paints all of it, background included.
    groupOptions.itemBuilder.height = 56;
    groupOptions.itemBuilder.paint = [](QPainter& painter, const QRect& rect,
                                        const GroupInfo& group, const QStyleOptionViewItem&) {
        painter.fillRect(rect, Qt::white);
        painter.setPen(QColor(0xFF444444));
        // The text keeps 16 pixels free on both sides; a group without a name shows its id.
        painter.drawText(rect.adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         group.groupName.value_or(group.groupID));
        // QRect::bottom() is the last pixel row inside the rectangle, so the line stays within its
        // own item: a row from y 0 with height 56 has it at y 55. It starts 16 pixels in, level
        // with the text, and runs to the right edge.
        painter.fillRect(QRect(rect.left() + 16, rect.bottom(), rect.width() - 16, 1),
                         QColor(0xFFE5E6E9));
    };
    auto* groups = new KIMUIKitGroup(groupOptions);
    pane(groups);
    QTest::qWait(500);
    save(groups, out, QStringLiteral("group_list.png"));

    auto* requests = new KIMUIKitGroupApplicationList(approvalGroup);
    pane(requests);
    // Accepting the first request lets the picture show an answered request beside an open one, as
    // two users asked to join. The check keeps index 0 valid when no request has arrived, and
    // await() holds the grab back until the answer is in.
    if (!requests->applications().isEmpty()) {
        await(requests->accept(0));
    }
    save(requests, out, QStringLiteral("group_applications.png"));
    return 0;
}
