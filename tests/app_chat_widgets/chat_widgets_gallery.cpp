// Not a test: renders the chat page's pieces at the desktop size into PNG files to look at
// (chat_widgets_gallery OUTPUT_DIR): a one-to-one and a group chat list holding every custom
// message kind, and the title bar of a VIP group and of a plain chat.
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "chat_widgets_test_support.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/service_locator.h"
#include "kit_fixture.h"
#include "records/chat_enums.h"
#include "src/widgets/chat/chat_app_bar.h"
#include "src/widgets/chat/chat_message_builder.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_history_message_list_model.h"
#include "utils/custom_message/custom_message_element.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

using namespace chat_widgets_test;

namespace {

// Works on its own copy and returns it, overwriting the hashed ID and the fixed timestamp that the
// message helpers set. Index 0 becomes the newest: it gets sequence 100 and the current second,
// while index 3 gets sequence 97 and a time 180 seconds earlier.
QList<ChatMessage> numbered(QList<ChatMessage> list) {
    // Newest first, distinct IDs and seconds.
    for (int i = 0; i < list.size(); ++i) {
        list[i].msgID = QStringLiteral("gal-%1").arg(i);
        list[i].timestamp = QDateTime::currentSecsSinceEpoch() - 60 * i;
        list[i].seq = QString::number(100 - i);
    }
    return list;
}

// Fills the store for one conversation, builds a title bar and message list over it, and saves a
// picture of the page. It needs a running QApplication, and main also signs in and registers the
// app's message elements before the first call.
void renderChat(const QString& path, bool group, const QString& title, bool vip) {
    const QString peer = group ? QStringLiteral("g1") : QStringLiteral("bob");
    QList<ChatMessage> list;
    // An empty optional makes customMessage address the message to a user instead of a group.
    const std::optional<QString> gid = group ? std::optional<QString>(peer) : std::nullopt;
    auto mk = [&](const QString& data, const QString& ext, bool self) {
        ChatMessage m = customMessage(data, ext, gid, self);
        m.nickName = self ? QStringLiteral("我") : QStringLiteral("Bob");
        if (!group) m.userID = peer;
        return m;
    };
    if (group) {
        // The group page shows the creation notice twice: once as the bare string and once as a
        // JSON record naming the operator.
        list.append(groupCall(peer));
        list.append(mk(QStringLiteral("group_create"), {}, true));
        list.append(mk(noticeData(QStringLiteral("王小明")), {}, false));
    } else {
        // One call of each direction: an audio call received from bob, then a video call made by
        // the current user, whose record carries no inviter.
        list.append(oneToOneCall(false, QStringLiteral("bob"), false));
        list.append(oneToOneCall(true, {}, true));
    }
    list.append(mk(QStringLiteral("plain custom"), {}, false));
    // The data is empty here, so the link is carried by the extension alone.
    list.append(mk({},
                   webLinkExtension(QStringLiteral("新版本已发布，"), QStringLiteral("点此查看"),
                                    QStringLiteral("https://example.com/v2"),
                                    QStringLiteral("修复了若干问题，提升了稳定性。")),
                   false));
    list.append(mk(linkData(QStringLiteral("欢迎加入我们的社区，这里有最新的活动和资讯。"),
                            QStringLiteral("https://example.com/a")),
                   {}, true));
    list.append(mk(linkData(QStringLiteral("活动说明"), QStringLiteral("https://example.com/b")),
                   {}, false));
    list.append(mk(cardData(QStringLiteral("张三"), QStringLiteral("zs")), {}, false));
    list.append(
        mk(cardData(QStringLiteral("一个非常非常长的名字用来看省略号的效果"), QStringLiteral("ls")),
           {}, true));
    // Runs once the list is complete, because the position in it decides each message's ID, time
    // and sequence.
    list = numbered(list);
    for (ChatMessage& m : list) {
        if (group) m.groupID = peer;
    }
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    // The messages are stored under the same peer ID that the view model is opened with below.
    store->setMessageList(peer, list);

    KUIChatSeparateViewModel vm;
    vm.initForEachConversation(group ? ConvType::group : ConvType::c2c, peer);
    KIMUIKitHistoryMessageListModel model(store, &vm);

    // Declared after the view model and list model, so on return the page and its child widgets
    // are destroyed first, while the models they use still exist.
    QWidget page;
    page.resize(960, 1100);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    KUITheme theme = KUITheme::defaultTheme();
    column->addWidget(ChatAppBar::buildDesktop(peer, title, vip, {}, {}, theme, &page));
    ChatMessageBuilderParams params;
    // Ten seconds ahead of the clock, so it is later than every message in the list, the newest of
    // which is stamped with the current second.
    params.enterTime = QDateTime::currentSecsSinceEpoch() + 10;
    params.conversation.type = group ? 2 : 1;
    if (group) {
        params.conversation.groupID = peer;
    } else {
        params.conversation.userID = peer;
        params.conversation.showName = QStringLiteral("Bob");
    }
    params.theme = theme;
    KIMUIKitHistoryMessageListParams listParams;
    listParams.conversation = params.conversation;
    listParams.messageItemBuilder = ChatMessageBuilder::build(params);
    listParams.enableMessageMenu = false;
    listParams.showReactions = false;
    auto* view = new KIMUIKitHistoryMessageList(&model, listParams, &page);
    // The stretch factor gives the list the height that the title bar leaves of the 1100 pixels.
    column->addWidget(view, 1);
    page.show();
    // Runs the event loop for 200 ms so that layout, painting and queued updates can happen before
    // the grab.
    QTest::qWait(200);
    page.grab().save(path);
    // Comes after the grab, so the picture is taken while the view model is still active.
    vm.dispose();
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication constructor, which picks the platform plugin. Offscreen
    // rendering lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    app.setFont(font);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QDir().mkpath(dir);
    // Signed in as "me", so the user's own call records sit on the user's side.
    auto kit = std::make_unique<KitFixture>();
    // A failed sign-in ends the program with exit code 1 before any picture is written.
    if (!kit->signIn(QStringLiteral("me"))) return 1;
    registerAppMessageElements();
    renderChat(dir + QStringLiteral("/chat_custom_kinds_c2c.png"), false, QStringLiteral("Bob"),
               false);
    renderChat(dir + QStringLiteral("/chat_custom_kinds_group.png"), true,
               QStringLiteral("VIP 项目组 (3)"), true);
    // Draws the title bar by itself, once per flag value. Both passes use the same group ID, so
    // only the title and the VIP flag differ between the two pictures.
    for (const bool vip : {true, false}) {
        // No parent is passed, so the unique_ptr owns the bar and deletes it at the end of each
        // pass.
        std::unique_ptr<QWidget> bar(ChatAppBar::buildDesktop(
            QStringLiteral("g1"), vip ? QStringLiteral("VIP 群聊") : QStringLiteral("普通群聊"),
            vip, {}, {}, KUITheme::defaultTheme()));
        bar->resize(960, 60);
        bar->show();
        QTest::qWait(50);
        bar->grab().save(dir + (vip ? QStringLiteral("/title_bar_vip.png")
                                    : QStringLiteral("/title_bar_plain.png")));
    }
    // Tears the fixture down once the last widget is gone and while the QApplication still exists.
    kit.reset();
    return 0;
}
