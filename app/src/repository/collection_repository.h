#pragma once

#include "src/models/collection_model.h"
#include "utils/server_reply.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

// The only code that talks to the collection endpoints of the application server. Keeps no
// state between calls; every failure it reports is toasted here.
class CollectionRepository {
public:
    static constexpr int kPageSize = 20;
    // The most sort entries one call carries (the server refuses longer lists).
    static constexpr int kMaxSortUpdates = 500;

    static inline const QString kExpiredText = QStringLiteral("登录已过期，请重新登录");
    static inline const QString kFailedText = QStringLiteral("操作失败，请重试");
    static inline const QString kListFailedText = QStringLiteral("获取列表失败");
    static inline const QString kDeleteFailedText = QStringLiteral("删除失败");
    static inline const QString kBatchDeleteFailedText = QStringLiteral("批量删除失败");

    // (path, JSON body) -> reply; the process instance posts through appRequest.
    using Request = std::function<QCoro::Task<ServerReply>(QString, nlohmann::ordered_json)>;
    using Toast = std::function<void(const QString&)>;

    static CollectionRepository& instance();

    // Page from 1, every type; empty on any failure.
    QCoro::Task<QList<CollectionModel>> getCollections(int page);
    // Whether the server stored it.
    QCoro::Task<bool> addCollection(QString content, QString mediaUrl, QString sourceMsgId,
                                    QString sourceType, int type);
    // An id that is not a number is never sent: deleting it fails without a call.
    QCoro::Task<bool> deleteCollection(QString id);
    // Ids that are not numbers are left out; fails without a call when none is left.
    QCoro::Task<bool> batchDeleteCollections(QStringList ids);
    // (id, sort) pairs, at most kMaxSortUpdates; silent on failure.
    QCoro::Task<bool> batchUpdateSort(QList<std::pair<qint64, qint64>> updates);

    // Test hooks: replace how requests go out and how messages are shown.
    void setRequest(Request request) { m_request = std::move(request); }
    void setToast(Toast toast) { m_toast = std::move(toast); }
    void resetForTests();

private:
    CollectionRepository();
    void handleError(const ServerReply& reply);
    QCoro::Task<ServerReply> post(QString path, nlohmann::ordered_json body);

    Request m_request;
    Toast m_toast;
};
