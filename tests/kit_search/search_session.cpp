/*
 * Puts the kit into a known form factor and fills it with conversations, friends and groups for
 * the search tests. The receive helpers send from a peer's own client, then wait on the kit's
 * conversation list, so a search started afterwards finds the messages in the device store. They
 * need the kit user signed in first, while friends and groups are made directly on the server.
 */
#include "search_session.h"

#include "business_logic/kui_conversation_view_model.h"
#include "chat/chat_service.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_kit_screen_utils.h"

#include <QTest>

SearchSession::SearchSession(bool desktop) {
    // The form factor is shared by the whole process, so it is cleared before and after each
    // session.
    KUIKitScreenUtils::resetForTests();
    KUIKitScreenUtils::getFormFactorForWindowSize(desktop ? QSizeF(1280, 800) : QSizeF(400, 800));
}

SearchSession::~SearchSession() {
    KUIKitScreenUtils::resetForTests();
}

bool SearchSession::receiveTexts(const QString& peer, const QStringList& texts, const QString& nick,
                                 bool encrypt) {
    ChatClient* client = addPeer(peer, nick);
    if (!client) return false;
    SendOptions options;
    options.encrypt = encrypt;
    for (const QString& text : texts) {
        if (!sendText(*client, kitUser(), QString(), text, options)) return false;
    }
    // The conversation event follows the messages on the kit's connection: once it shows them
    // all, the device store holds them.
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    const QString id = QStringLiteral("c2c_") + peer;
    const int expected = int(texts.size());
    return QTest::qWaitFor(
        [&]() {
            // A conversation not there yet counts as zero unread, so two texts wait for a count of
            // two.
            return conversations->getConversation(id).value_or(ChatConversation{}).unreadCount >=
                   expected;
        },
        10000);
}

bool SearchSession::receiveGroupText(const QString& peer, const QString& groupID,
                                     const QString& text) {
    ChatClient* client = addPeer(peer);
    if (!client || !sendText(*client, QString(), groupID, text)) return false;
    auto* conversations = serviceLocator.get<KUIConversationViewModel>();
    const QString id = QStringLiteral("group_") + groupID;
    return QTest::qWaitFor([&]() { return conversations->getConversation(id).has_value(); }, 10000);
}

void SearchSession::befriend(const QString& me, const QString& userID, const QString& nick) {
    createUser(userID, nick);
    chat().makeFriends(me, userID);
}

QString SearchSession::createGroup(const QString& owner, const QString& name,
                                   const QString& member) {
    createUser(owner);
    const auto created =
        chat().createGroupAs(owner, QStringLiteral("Work"), name, {NewGroupMember{member, 200}});
    // Failure gives an empty ID, which callers check before using it.
    return created.ok() && created.data ? *created.data : QString();
}
