// Not a test: renders a one-to-one and a group chat at the desktop size into PNG files to look
// at (chat_view_gallery OUTPUT_DIR): own and others' rows, time and unread dividers, a recall
// notice, read, unread and failure marks, and the hover bar beside another user's message.
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_message_hover_bar.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QTest>

namespace {

// Derives the identifying fields from i, so each message needs its own number: 7 gives msgID
// "g-7", random 1007 and seq "7". render() looks up "g-7" to place the pointer.
ChatMessage message(int i, bool isSelf, const QString& text, qint64 ts, const QString& sender,
                    const QString& nick) {
    ChatMessage m;
    m.msgID = QStringLiteral("g-%1").arg(i);
    m.random = 1000 + i;
    m.seq = QString::number(i);
    m.timestamp = ts;
    m.status = static_cast<int>(MessageStatus::kSendSuccess);
    m.isSelf = isSelf;
    m.sender = sender;
    m.nickName = nick;
    m.elemType = static_cast<int>(ElemType::kText);
    m.textElem = TextContent{text};
    return m;
}

// Numbers and timestamps both fall from entry to entry, which keeps the newest-first order. An
// added message must fit in by its time, as the group's extra one does with 70 seconds between 60
// and 80.
QList<ChatMessage> conversation(const QString& peer, bool group) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<ChatMessage> list;  // newest first
    ChatMessage failed = message(9, true, QStringLiteral("这条没有发出去"), now - 10, "me", "我");
    failed.status = static_cast<int>(MessageStatus::kSendFail);
    list.append(failed);
    // Differs from message 4 below in isPeerRead, so one picture shows both the unread and the
    // read mark.
    ChatMessage unread = message(8, true, QStringLiteral("好的，明天见 👋"), now - 30, "me", "我");
    unread.isPeerRead = false;
    list.append(unread);
    list.append(message(7, false,
                        QStringLiteral("会议资料放在 https://example.com/docs 了，记得看一下"),
                        now - 60, peer, group ? QStringLiteral("王小明") : QStringLiteral("Bob")));
    if (group)
        list.append(message(6, false, QStringLiteral("我也到了"), now - 70, "carol",
                            QStringLiteral("李华")));
    ChatMessage recalled = message(5, false, QStringLiteral("x"), now - 80, peer, "Bob");
    recalled.status = static_cast<int>(MessageStatus::kRecalled);
    list.append(recalled);
    ChatMessage read = message(4, true,
                               QStringLiteral("我已经到楼下了，大概五分钟后上来。"
                                              "路上有点堵，抱歉让大家久等了。"),
                               now - 90, "me", "我");
    read.isPeerRead = true;
    list.append(read);
    // 4000 seconds ago, 3910 before the next newer message, a gap of over an hour in the list.
    list.append(message(3, false, QStringLiteral("你到了吗？"), now - 4000, peer,
                        group ? QStringLiteral("王小明") : QStringLiteral("Bob")));
    // 90000 seconds are 25 hours, so this message falls on an earlier day.
    list.append(message(2, true, QStringLiteral("早上好"), now - 90000, "me", "我"));
    return list;
}

// Shows the chat first, then puts the messages into the store, moves the pointer and saves what
// the window looks like. The waits between these steps run the event loop so that each change is
// painted before the next.
void render(const QString& dir, const QString& name, bool group) {
    // This is the conversation's key: the parameters, the messages and the store call below must
    // agree on it, or the list stays empty.
    const QString peer = group ? QStringLiteral("team") : QStringLiteral("bob");
    KIMUIKitChatParams params;
    params.conversation.type = group ? 2 : 1;
    if (group) {
        params.conversation.groupID = peer;
        params.conversation.showName = QStringLiteral("项目组 (3)");
    } else {
        params.conversation.userID = peer;
        params.conversation.showName = QStringLiteral("Bob");
    }
    params.conversationType = group ? ConvType::group : ConvType::c2c;
    // Supplies a plain label of fixed height for the input area, so the message list gets a
    // realistic share of the window. The parent widget owns the label.
    params.inputAreaFactory = [](KUIChatSeparateViewModel*, KIMUIKitInputTextFieldController*,
                                 QWidget* parent) {
        auto* input = new QLabel(QStringLiteral("（输入框）"), parent);
        input->setFixedHeight(120);
        input->setAlignment(Qt::AlignCenter);
        input->setStyleSheet(QStringLiteral("background:#ffffff;border-top:1px solid #e6e9eb;"));
        return input;
    };
    KIMUIKitChat chat(params);
    chat.resize(1280, 800);
    chat.show();
    QTest::qWait(300);
    // In the group the sender "wang" is a member and not the conversation, so it differs from the
    // key "team"; in the one-to-one chat both are "bob".
    QList<ChatMessage> list = conversation(group ? QStringLiteral("wang") : peer, group);
    for (ChatMessage& m : list) {
        if (group) {
            m.groupID = peer;
        } else {
            m.userID = peer;
        }
    }
    serviceLocator.get<KUIChatGlobalModel>()->setMessageList(peer, list);
    QTest::qWait(50);
    KIMUIKitHistoryMessageList* view = chat.historyList();
    // The pointer over the link message of the other user.
    for (const auto& v : view->visibleRows()) {
        // Searches by msgID because row numbers depend on what else the list shows, such as
        // dividers, and the group has one message more.
        if (view->model()->messageAt(v.row).msgID == QStringLiteral("g-7")) {
            QTest::mouseMove(view, view->bubbleRect(v.row).center());
        }
    }
    // Gives the hover bar time to appear before the window is captured.
    QTest::qWait(50);
    // The image format follows from the suffix of the name, here .png.
    chat.grab().save(dir + QLatin1Char('/') + name);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin. It replaces any
    // value already set, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // If this font is not installed Qt substitutes another, and the pictures then differ in glyphs
    // and line widths.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    app.setFont(font);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QDir().mkpath(dir);
    // Has to run before the first serviceLocator.get() below and before any chat is built.
    setupServiceLocator();
    UserInfo self;
    // Matches the sender "me" of the own messages in conversation().
    self.userID = QStringLiteral("me");
    self.nickName = QStringLiteral("我");
    serviceLocator.get<KUISelfInfoViewModel>()->setSelfInfo(self);
    // Both chats share one store, but under the keys "bob" and "team", so the first leaves nothing
    // in the second.
    render(dir, QStringLiteral("chat_c2c.png"), false);
    render(dir, QStringLiteral("chat_group.png"), true);
    // Each chat is a local of render() and already destroyed here, so no widget still uses the
    // services.
    resetServiceLocator();
    return 0;
}
