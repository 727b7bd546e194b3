#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class CoreServicesImpl;

// A group that is gone (ChatCode::isGroupGone) while the user opens or reads its chat is told
// once per opening of the chat: the first answer of the group's loads (history pages, member
// list) that says so sends the notice, and the application takes the user away from the group.
// Every other such answer is quiet: the rest of that opening's loads and the loads of a group
// whose chat is not open (after the user's own quit or dismissal the chat closes). Read marks stay
// quiet for these codes (MessageServiceImpl).
class GroupGoneNotice {
public:
    // A chat of the group opens; `ids` are the IDs its loads use (the group's, a topic's).
    static void open(const void* opening, const QStringList& ids);
    // That chat closes; later answers are quiet.
    static void close(const void* opening);
    // The user is leaving or dismissing the group: its open chats learn it is gone from their own
    // loads (the group's tips can arrive before the call's answer), and no notice is told.
    static void leaving(const QString& groupID);
    // The server refused that quit or dismissal and the group is still there: the open chats are
    // told again when it goes.
    static void stayed(const QString& groupID);
    // The user is leaving or left the group here, and has not opened a chat of it since: a chat of
    // it that closes keeps no draft (the group's row must not come back for it).
    static bool isLeft(const QString& groupID);
    // The answer of a load of `id`: a gone group as above, any other failure as
    // FacadeNotice::reportFailure.
    static void report(const QPointer<CoreServicesImpl>& core, const QString& id, int code,
                       const QString& desc);

private:
    struct Opening {
        QStringList ids;
        bool told = false;
        bool leaving = false;
    };
    static QHash<const void*, Opening>& openings();
    static QSet<QString>& left();
};
