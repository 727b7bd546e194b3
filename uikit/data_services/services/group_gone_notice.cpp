/*
 * Decides whether a load's failure is told, from two process-wide tables: the open chats, keyed by
 * an address that is compared but not dereferenced, and the groups being left. A chat has to call
 * open() before its loads answer, since a gone-group answer without a matching opening stays
 * quiet.
 */
#include "data_services/services/group_gone_notice.h"

#include "data_services/services/facade_notice.h"
#include "records/chat_codes.h"

QHash<const void*, GroupGoneNotice::Opening>& GroupGoneNotice::openings() {
    static QHash<const void*, Opening> open;
    return open;
}

QSet<QString>& GroupGoneNotice::left() {
    static QSet<QString> groups;
    return groups;
}

void GroupGoneNotice::open(const void* opening, const QStringList& ids) {
    openings().insert(opening, Opening{ids, false, false});
    for (const QString& id : ids) left().remove(id);
}

void GroupGoneNotice::close(const void* opening) {
    openings().remove(opening);
}

void GroupGoneNotice::leaving(const QString& groupID) {
    // Recorded even when no chat is open, and close() does not clear it, so isLeft() still holds
    // while a chat closes.
    left().insert(groupID);
    for (Opening& opening : openings()) {
        if (opening.ids.contains(groupID)) opening.leaving = true;
    }
}

void GroupGoneNotice::stayed(const QString& groupID) {
    left().remove(groupID);
    for (Opening& opening : openings()) {
        if (opening.ids.contains(groupID)) opening.leaving = false;
    }
}

bool GroupGoneNotice::isLeft(const QString& groupID) {
    return left().contains(groupID);
}

void GroupGoneNotice::report(const QPointer<CoreServicesImpl>& core, const QString& id, int code,
                             const QString& desc) {
    if (!ChatCode::isGroupGone(code)) {
        FacadeNotice::reportFailure(core, code, desc);
        return;
    }
    // With two openings of one group, the first answer marks both as told and sends one notice;
    // the second answer sends none.
    bool tell = false;
    for (Opening& opening : openings()) {
        if (!opening.ids.contains(id)) continue;
        // The user's own leaving is no news; two screens of one group hear it together: one
        // notice.
        if (opening.leaving) continue;
        if (!opening.told) tell = true;
        opening.told = true;
    }
    // Sent after the loop, so a receiver that opens or closes a chat cannot change the table
    // during the iteration.
    if (tell) FacadeNotice::reportFailure(core, code, desc);
}
