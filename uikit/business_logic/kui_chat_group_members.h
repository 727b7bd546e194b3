#pragma once

#include "records/group_records.h"
#include "records/message_elements.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class GroupServices;

// The cached member list of one open group: loaded page by page, then kept up to date from the
// group events (joins, leaves, mute times).
class KUIChatGroupMembers : public QObject {
    Q_OBJECT
public:
    explicit KUIChatGroupMembers(GroupServices* groups, QObject* parent = nullptr);

    const QList<GroupMemberInfo>& list() const { return m_list; }
    // The paging cursor of the next page, "0" before the first.
    const QString& nextSeq() const { return m_nextSeq; }
    void clear() { m_list.clear(); }

    // Loads pages from `seq` (a fresh list from the start when absent, "" or "0") until the
    // last (GroupMemberPaging); answers the code of a refused page, which ends the loading.
    QCoro::Task<std::optional<int>> loadAll(QString groupID, std::optional<QString> seq);

    // Appends the joined members not cached yet (by userID).
    void addJoined(const QList<GroupMemberInfo>& members);
    void removeLeft(const QList<GroupMemberInfo>& members);
    // Sets the mute end of the cached members the records name (a mute time up to 1,000,000,000
    // is a duration from `nowSecs`, above it an end time, 0 unmutes); answers each changed
    // member as it stands after its record, in record order.
    QList<GroupMemberInfo> applyMuteTimes(const QList<GroupMemberChangeInfo>& changes,
                                          qint64 nowSecs);

private:
    struct Page {
        std::optional<QString> next;  // absent when the page was refused
        std::optional<int> refusedCode;
        QString asked;  // the cursor the page was asked with
    };
    QCoro::Task<Page> loadPage(QString groupID, std::optional<QString> seq);

    GroupServices* m_groups = nullptr;
    QList<GroupMemberInfo> m_list;
    QString m_nextSeq = QStringLiteral("0");
};
