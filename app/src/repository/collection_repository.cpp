/*
 * Sends collection requests and turns each reply into a list or a bool, so a refused or failed
 * call reaches the caller as an empty list or false. A public method builds the JSON body, post()
 * passes it to m_request, a predicate judges the reply, and handleError() answers most refusals.
 * Exceptions are caught in the calling method, logged and, except for the sort update, toasted.
 * The two stored functions are the only state.
 */
#include "src/repository/collection_repository.h"

#include "config.h"
#include "src/routes.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <exception>
#include <stdexcept>

namespace {

using json = nlohmann::ordered_json;

// Path and body are taken by value because the coroutine can suspend, and references to a caller's
// temporaries could be gone when it resumes.
QCoro::Task<ServerReply> postCollectionRepository(QString path, json body) {
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = false;
    options.isWithToken = true;
    co_return co_await appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                                  std::move(path), std::move(options));
}

void toastCollectionRepository(const QString& text) {
    ToastUtils::toast(text);
}

// A reply without a code never matches, even when 0 is wanted: absent is not read as zero.
bool codeIsCollectionRepository(const ServerReply& reply, std::initializer_list<qint64> codes) {
    const std::optional<qint64> code = reply.code();
    if (!code) return false;
    for (const qint64 wanted : codes) {
        if (*code == wanted) return true;
    }
    return false;
}

// The body is present and its code is 200 or 0; the HTTP status is not looked at.
bool bodySucceededCollectionRepository(const ServerReply& reply) {
    // HTTP status 500 with body code 0 passes here but fails the next check. Listing and sort
    // updates use this looser test; adding and deleting use the strict one.
    return reply.body.is_object() && codeIsCollectionRepository(reply, {200, 0});
}

// HTTP status 200 and a body code of 0 or 200.
bool replySucceededCollectionRepository(const ServerReply& reply) {
    return reply.statusCode == 200 && codeIsCollectionRepository(reply, {0, 200});
}

QString whatCollectionRepository(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The list out of the reply's data: an array, or the first of list, rows, data, records.
QList<CollectionModel> rowsOfCollectionRepository(const json& data) {
    LogUtils::d(QString::fromStdString(data.dump()));
    if (data.is_null()) return {};
    const json* list = nullptr;
    if (data.is_array()) {
        list = &data;
    } else if (data.is_object()) {
        // The first key present decides, even when its value is null: {"list": null, "rows":
        // [...]} gives no rows, because the null ends the search before "rows" is tried.
        for (const char* key : {"list", "rows", "data", "records"}) {
            const auto it = data.find(key);
            if (it == data.end()) continue;
            if (it->is_null()) return {};
            // A non-array value is an error rather than an empty list; getCollections() catches
            // the throw, logs it and toasts kListFailedText.
            if (!it->is_array()) throw std::runtime_error("collection list is not an array");
            list = &*it;
            break;
        }
        if (!list) {
            LogUtils::w(QStringLiteral("Collection list reply without a list: ") +
                        QString::fromStdString(data.dump()));
            return {};
        }
    } else {
        LogUtils::w(QStringLiteral("Collection list reply of an unknown shape: ") +
                    QString::fromStdString(data.dump()));
        return {};
    }
    QList<CollectionModel> rows;
    rows.reserve(qsizetype(list->size()));
    for (const json& row : *list) rows.append(CollectionModel::fromJson(row));
    return rows;
}

}  // namespace

// Shares the reset with the tests, so both functions are set from the start and a reset returns to
// exactly this state.
CollectionRepository::CollectionRepository() {
    resetForTests();
}

CollectionRepository& CollectionRepository::instance() {
    static CollectionRepository repository;
    return repository;
}

void CollectionRepository::resetForTests() {
    m_request = &postCollectionRepository;
    m_toast = &toastCollectionRepository;
}

QCoro::Task<ServerReply> CollectionRepository::post(QString path, json body) {
    co_return co_await m_request(std::move(path), std::move(body));
}

// For a reply that arrived but was not accepted. Either the HTTP status or the body code can
// signal expiry, so status 200 with code 401 also leads to the login page; a missing code compares
// unequal to 401. Other refusals show the server's message, or kFailedText when that is empty.
void CollectionRepository::handleError(const ServerReply& reply) {
    if (reply.statusCode == 401 || reply.code() == 401) {
        m_toast(kExpiredText);
        Routes::instance().directToLoginPage();
        return;
    }
    const QString message = reply.message();
    m_toast(message.isEmpty() ? kFailedText : message);
}

QCoro::Task<QList<CollectionModel>> CollectionRepository::getCollections(int page) {
    try {
        json body{{"type", 0}, {"page", page}, {"page_size", kPageSize}};
        const ServerReply reply =
            co_await post(QStringLiteral("/api/v1/collection/list"), std::move(body));
        // The caller cannot tell a refusal from a page without rows: both give an empty list.
        if (!bodySucceededCollectionRepository(reply)) {
            handleError(reply);
            co_return QList<CollectionModel>{};
        }
        co_return rowsOfCollectionRepository(reply.data());
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Get collections error: ") + whatCollectionRepository(error));
        m_toast(kListFailedText);
    }
    co_return QList<CollectionModel>{};
}

QCoro::Task<bool> CollectionRepository::addCollection(QString content, QString mediaUrl,
                                                      QString sourceMsgId, QString sourceType,
                                                      int type) {
    try {
        // The JSON type stores std::string, so the Qt strings become UTF-8 here. An empty argument
        // is still sent, as an empty string.
        json body{{"type", type},
                  {"content", content.toStdString()},
                  {"media_url", mediaUrl.toStdString()},
                  {"source_type", sourceType.toStdString()},
                  {"source_msg_id", sourceMsgId.toStdString()}};
        const ServerReply reply =
            co_await post(QStringLiteral("/api/v1/collection/add"), std::move(body));
        if (!replySucceededCollectionRepository(reply)) {
            handleError(reply);
            co_return false;
        }
        co_return true;
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Add collection error: ") + whatCollectionRepository(error));
        m_toast(kFailedText);
    }
    co_return false;
}

QCoro::Task<bool> CollectionRepository::deleteCollection(QString id) {
    const std::optional<qint64> serverId = CollectionModel::serverId(id);
    if (!serverId) {
        // Sent as 0 it could only be refused, or worse, match a row of that number.
        LogUtils::e(QStringLiteral("Delete collection error: not an id: ") + id);
        m_toast(kDeleteFailedText);
        co_return false;
    }
    try {
        json body{{"id", *serverId}};
        const ServerReply reply =
            co_await post(QStringLiteral("/api/v1/collection/delete"), std::move(body));
        if (!replySucceededCollectionRepository(reply)) {
            handleError(reply);
            co_return false;
        }
        co_return true;
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Delete collection error: ") + whatCollectionRepository(error));
        m_toast(kDeleteFailedText);
    }
    co_return false;
}

QCoro::Task<bool> CollectionRepository::batchDeleteCollections(QStringList ids) {
    json serverIds = json::array();
    for (const QString& id : ids) {
        // Given "12", "abc" and "15", the request carries [12, 15]. A true result then covers
        // those two ids only; the left-out one shows up just in the log.
        if (const std::optional<qint64> serverId = CollectionModel::serverId(id)) {
            serverIds.push_back(*serverId);
        } else {
            LogUtils::w(QStringLiteral("Batch delete collections: not an id, left out: ") + id);
        }
    }
    if (serverIds.empty()) {
        LogUtils::e(QStringLiteral("Batch delete collections error: no id to send"));
        m_toast(kBatchDeleteFailedText);
        co_return false;
    }
    try {
        json body{{"ids", std::move(serverIds)}};
        const ServerReply reply =
            co_await post(QStringLiteral("/api/v1/collection/delete-batch"), std::move(body));
        if (!replySucceededCollectionRepository(reply)) {
            handleError(reply);
            co_return false;
        }
        co_return true;
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Batch delete collections error: ") +
                    whatCollectionRepository(error));
        m_toast(kBatchDeleteFailedText);
    }
    co_return false;
}

QCoro::Task<bool> CollectionRepository::batchUpdateSort(QList<std::pair<qint64, qint64>> updates) {
    try {
        json entries = json::array();
        // The pairs (5, 1) and (9, 2) become [{"id": 5, "sort": 1}, {"id": 9, "sort": 2}]. The
        // list is not split here, so the caller must keep to kMaxSortUpdates.
        for (const auto& [id, sort] : updates) entries.push_back(json{{"id", id}, {"sort", sort}});
        json body{{"updates", std::move(entries)}};
        const ServerReply reply =
            co_await post(QStringLiteral("/api/v1/collection/batch-update-sort"), std::move(body));
        // A refusal does not pass through handleError(), so even code 401 brings no toast and no
        // move to the login page.
        co_return bodySucceededCollectionRepository(reply);
    } catch (const std::exception& error) {
        LogUtils::e(QStringLiteral("Batch Update Sort Error: ") + whatCollectionRepository(error));
    }
    co_return false;
}
