#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class CoreServicesImpl;

// How the four service facades report a refused chat client call: one API_ERROR notice with the
// client's description and code, optionally with the converter's Chinese text for the code.
class FacadeNotice {
public:
    enum class Text { none, converted };

    // Sends nothing for code 0. The core may be gone (kit torn down meanwhile): then nothing.
    static void reportFailure(const QPointer<CoreServicesImpl>& core, int code, const QString& desc,
                              Text text = Text::none);

    // A notice with every field given (the friendship facade's success and outcome notices).
    static void report(const QPointer<CoreServicesImpl>& core, std::optional<QString> infoText,
                       std::optional<QString> errorMessage, std::optional<int> errorCode);
};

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
    // The answer of a load of `id`: a gone group as above, any other failure as reportFailure.
    static void report(const QPointer<CoreServicesImpl>& core, const QString& id, int code,
                       const QString& desc);

private:
    struct Opening {
        QStringList ids;
        bool told = false;
        bool leaving = false;
    };
    static QHash<const void*, Opening>& openings();
};

#include "records/chat_result.h"

// The value of a value operation: the data on code 0, nullopt (after the notice) otherwise.
template <class T>
std::optional<T> valueOrReport(const QPointer<CoreServicesImpl>& core, const ChatValueResult<T>& r,
                               FacadeNotice::Text text = FacadeNotice::Text::none) {
    if (r.code != 0) {
        FacadeNotice::reportFailure(core, r.code, r.desc, text);
        return std::nullopt;
    }
    return r.data;
}

// A result operation's result, unchanged, after the notice for a non-zero code.
template <class R>
R reported(const QPointer<CoreServicesImpl>& core, R result,
           FacadeNotice::Text text = FacadeNotice::Text::none) {
    FacadeNotice::reportFailure(core, result.code, result.desc, text);
    return result;
}
