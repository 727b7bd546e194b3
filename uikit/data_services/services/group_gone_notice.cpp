#include "data_services/services/group_gone_notice.h"

#include "data_services/services/facade_notice.h"
#include "records/chat_codes.h"

QHash<const void*, GroupGoneNotice::Opening>& GroupGoneNotice::openings() {
    static QHash<const void*, Opening> open;
    return open;
}

void GroupGoneNotice::open(const void* opening, const QStringList& ids) {
    openings().insert(opening, Opening{ids, false, false});
}

void GroupGoneNotice::close(const void* opening) {
    openings().remove(opening);
}

void GroupGoneNotice::leaving(const QString& groupID) {
    for (Opening& opening : openings()) {
        if (opening.ids.contains(groupID)) opening.leaving = true;
    }
}

void GroupGoneNotice::stayed(const QString& groupID) {
    for (Opening& opening : openings()) {
        if (opening.ids.contains(groupID)) opening.leaving = false;
    }
}

void GroupGoneNotice::report(const QPointer<CoreServicesImpl>& core, const QString& id, int code,
                             const QString& desc) {
    if (!ChatCode::isGroupGone(code)) {
        FacadeNotice::reportFailure(core, code, desc);
        return;
    }
    bool tell = false;
    for (Opening& opening : openings()) {
        if (!opening.ids.contains(id)) continue;
        // The user's own leaving is no news; two screens of one group hear it together: one
        // notice.
        if (opening.leaving) continue;
        if (!opening.told) tell = true;
        opening.told = true;
    }
    if (tell) FacadeNotice::reportFailure(core, code, desc);
}
