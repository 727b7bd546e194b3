#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace lumora::server {

class ServerDatabase;

struct CollectionRow {
    qint64 id = 0;
    int type = 0;  // 1 text, 2 picture, 3 voice, 4 link, 5 file
    QString content;
    QString mediaUrl;
    QString sourceType;  // "private" or "group"
    QString sourceMsgID;
    qint64 sort = 0;
    qint64 createTime = 0;  // seconds
};

struct CollectionPage {
    QList<CollectionRow> rows;
    qint64 total = 0;
};

// Each user's collected messages. Every call names the owner, and rows of other owners are
// invisible to it: an identifier of someone else's row reads as unknown.
class CollectionStore {
public:
    explicit CollectionStore(ServerDatabase& db);

    bool migrate();
    // type 0: every type. Rows in ascending sort (then id); page from 1.
    CollectionPage list(qint64 accountID, int type, int page, int pageSize) const;
    // Assigns id, sort (after the current last) and createTime.
    std::optional<CollectionRow> add(qint64 accountID, CollectionRow row, qint64 now);
    // All or nothing: false (and nothing changed) when one identifier is not the owner's.
    bool remove(qint64 accountID, const QList<qint64>& ids);
    bool updateSorts(qint64 accountID, const QList<QPair<qint64, qint64>>& idAndSort);
    bool owns(qint64 accountID, const QList<qint64>& ids) const;

private:
    ServerDatabase& m_db;
};

}  // namespace lumora::server
