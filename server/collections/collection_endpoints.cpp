/*
 * Serves a signed-in user's saved items over REST: paging through them, adding one, deleting one
 * or several, and changing their sort values. Each handler checks the request body first and
 * answers 400 at the first problem, so the store sees only values that passed. It then calls the
 * store with the account ID of the signed-in user, which is never taken from the body. Deletes and
 * sort changes ask the store about ownership before they write, so an unknown item gives 404 and a
 * failed write 500.
 */
#include "collection_endpoints.h"

#include "collections/collection_store.h"
#include "http/request_fields.h"
#include "http/rest_server.h"
#include "http/web_address.h"
#include "server_clock.h"

#include <QSet>

namespace lumora::server {

namespace {

using json = nlohmann::ordered_json;

RestReply badId() {
    return RestReply::failure(400, QStringLiteral("收藏ID无效"));
}

RestReply unknownId() {
    return RestReply::failure(404, QStringLiteral("收藏不存在"));
}

// The list and add replies both build their rows here, so a changed key affects both. toStdString
// yields UTF-8, which the JSON library expects in its strings.
json rowJson(const CollectionRow& row) {
    json item;
    item["id"] = row.id;
    item["type"] = row.type;
    item["content"] = row.content.toStdString();
    item["media_url"] = row.mediaUrl.toStdString();
    item["source_type"] = row.sourceType.toStdString();
    item["source_msg_id"] = row.sourceMsgID.toStdString();
    item["sort"] = row.sort;
    item["create_time"] = row.createTime;
    return item;
}

// A positive integer identifier, or nullopt.
std::optional<qint64> idOf(const json& value) {
    // A fraction such as 5.0 and a quoted "5" both fail here, since neither is stored as a JSON
    // integer.
    if (!value.is_number_integer()) return std::nullopt;
    // The JSON library keeps large positive numbers as unsigned 64-bit. 9223372036854775808 is one
    // above the qint64 maximum, so it is refused before the conversion below could change its
    // value.
    if (value.is_number_unsigned() &&
        value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    const qint64 id = value.get<qint64>();
    if (id <= 0) return std::nullopt;
    return id;
}

}  // namespace

CollectionEndpoints::CollectionEndpoints(CollectionStore& store, const ServerClock& clock)
    : m_store(store), m_clock(clock) {}

void CollectionEndpoints::registerRoutes(RestServer& server) {
    RouteOptions options;
    // The handlers dereference request.user without a null check, so every route that leads to
    // them has to keep required authentication.
    options.auth = RouteAuth::Required;
    // The lambdas capture this, so the object must outlive the routes registered on the server.
    server.addRoute(QStringLiteral("/api/v1/collection/list"), options,
                    [this](const RestRequest& r) { return list(r); });
    server.addRoute(QStringLiteral("/api/v1/collection/add"), options,
                    [this](const RestRequest& r) { return add(r); });
    server.addRoute(QStringLiteral("/api/v1/collection/delete"), options,
                    [this](const RestRequest& r) { return remove(r); });
    server.addRoute(QStringLiteral("/api/v1/collection/delete-batch"), options,
                    [this](const RestRequest& r) { return removeBatch(r); });
    server.addRoute(QStringLiteral("/api/v1/collection/batch-update-sort"), options,
                    [this](const RestRequest& r) { return updateSorts(r); });
}

RestReply CollectionEndpoints::list(const RestRequest& request) {
    BodyReader fields{request.body};
    const qint64 type = fields.integer("type", 0, false);
    const qint64 page = fields.integer("page", 1, false);
    const qint64 pageSize = fields.integer("page_size", 20, false);
    // One check after all the reads is enough, because the reader holds on to its error. It must
    // come before the values are used.
    if (fields.error) return *fields.error;
    // Type 0 passes here but not in add, which takes 1 to 5. The bounds on type and page also keep
    // the casts to int below from truncating.
    if (type < 0 || type > 5) return RestReply::failure(400, QStringLiteral("收藏类型不正确"));
    if (page < 1 || page > 1000000) return RestReply::failure(400, QStringLiteral("页码不正确"));
    if (pageSize < 1 || pageSize > kMaxPageSize)
        return RestReply::failure(400, QStringLiteral("每页数量需为1-%1").arg(kMaxPageSize));

    const CollectionPage found =
        m_store.list(request.user->accountID, int(type), int(page), int(pageSize));
    // Starting from an explicit array makes an empty page serialise as [] instead of null.
    json rows = json::array();
    for (const CollectionRow& row : found.rows) rows.push_back(rowJson(row));
    json data;
    data["list"] = std::move(rows);
    data["total"] = found.total;
    return RestReply::ok(QStringLiteral("ok"), std::move(data));
}

RestReply CollectionEndpoints::add(const RestRequest& request) {
    BodyReader fields{request.body};
    CollectionRow row;
    const qint64 type = fields.integer("type");
    row.content = fields.text("content");
    row.mediaUrl = fields.text("media_url", false);
    row.sourceType = fields.text("source_type");
    row.sourceMsgID = fields.text("source_msg_id", false);
    if (fields.error) return *fields.error;
    if (type < 1 || type > 5) return RestReply::failure(400, QStringLiteral("收藏类型不正确"));
    row.type = int(type);
    // QString::size counts UTF-16 units, so a character outside the basic plane, such as most
    // emoji, uses two of the allowed length.
    if (row.content.size() > kMaxContentLength)
        return RestReply::failure(400, QStringLiteral("收藏内容过长"));
    // The link is optional, so an empty one skips both checks. The length test comes first and
    // spares an overlong string the address check.
    if (!row.mediaUrl.isEmpty() &&
        (row.mediaUrl.size() > kMaxUrlLength || !isWebAddress(row.mediaUrl)))
        return RestReply::failure(400, QStringLiteral("链接地址无效"));
    if (row.sourceType != QLatin1String("private") && row.sourceType != QLatin1String("group"))
        return RestReply::failure(400, QStringLiteral("来源类型不正确"));
    if (row.sourceMsgID.size() > kMaxMsgIDLength)
        return RestReply::failure(400, QStringLiteral("消息ID过长"));

    // The reply is built from the row the store hands back, not from the local one, whose ID was
    // never set here.
    const auto added = m_store.add(request.user->accountID, row, m_clock.now());
    if (!added) return RestReply::failure(500, QStringLiteral("服务器错误"));
    return RestReply::ok(QStringLiteral("收藏成功"), rowJson(*added));
}

RestReply CollectionEndpoints::remove(const RestRequest& request) {
    // On a body that is not a JSON object, find also returns end(), so that case gets the same 400
    // answer as a missing ID.
    const auto it = request.body.find("id");
    if (it == request.body.end()) return badId();
    const auto id = idOf(*it);
    if (!id) return badId();
    const qint64 owner = request.user->accountID;
    if (!m_store.owns(owner, {*id})) return unknownId();
    if (!m_store.remove(owner, {*id})) return RestReply::failure(500, QStringLiteral("服务器错误"));
    return RestReply::ok(QStringLiteral("删除成功"), json::object());
}

RestReply CollectionEndpoints::removeBatch(const RestRequest& request) {
    const auto list = request.body.find("ids");
    if (list == request.body.end() || !list->is_array() || list->empty())
        return RestReply::failure(400, QStringLiteral("请选择要删除的收藏"));
    // Checking the size before the loop limits the work a single request can cause.
    if (list->size() > std::size_t(kMaxBatch))
        return RestReply::failure(400, QStringLiteral("一次最多删除%1条").arg(kMaxBatch));
    QList<qint64> ids;
    for (const json& item : *list) {
        const auto id = idOf(item);
        // One malformed ID ends the request before the store is called, so [4, 0, 9] deletes
        // nothing.
        if (!id) return badId();
        ids.append(*id);
    }
    const qint64 owner = request.user->accountID;
    // One identifier that is not the user's refuses the whole batch.
    if (!m_store.owns(owner, ids)) return unknownId();
    if (!m_store.remove(owner, ids)) return RestReply::failure(500, QStringLiteral("服务器错误"));
    return RestReply::ok(QStringLiteral("删除成功"), json::object());
}

RestReply CollectionEndpoints::updateSorts(const RestRequest& request) {
    const auto list = request.body.find("updates");
    // Unlike removeBatch, this lets an empty array through, and the store is then called with
    // empty lists.
    if (list == request.body.end() || !list->is_array())
        return RestReply::failure(400, QStringLiteral("参数错误"));
    if (list->size() > std::size_t(kMaxBatch))
        return RestReply::failure(400, QStringLiteral("一次最多更新%1条").arg(kMaxBatch));
    QList<QPair<qint64, qint64>> updates;
    QList<qint64> ids;
    QSet<qint64> seen;
    for (const json& item : *list) {
        // The order matters: on a const JSON value, operator[] requires an object that already has
        // the key, so both tests must precede the lookup.
        if (!item.is_object() || !item.contains("id")) return badId();
        const auto id = idOf(item["id"]);
        if (!id) return badId();
        qint64 sort = 0;
        if (readInteger(item, "sort", sort) != Field::Ok)
            return RestReply::failure(400, QStringLiteral("参数错误"));
        // Two entries for ID 7 with sorts 1 and 2 would make the result depend on the order of
        // writing, so a repeat refuses the whole request.
        if (seen.contains(*id)) return RestReply::failure(400, QStringLiteral("收藏ID重复"));
        seen.insert(*id);
        // Both lists are filled in step: ids feeds the ownership check, and updates carries the
        // pairs to write.
        updates.append({*id, sort});
        ids.append(*id);
    }
    const qint64 owner = request.user->accountID;
    if (!m_store.owns(owner, ids)) return unknownId();
    if (!m_store.updateSorts(owner, updates))
        return RestReply::failure(500, QStringLiteral("服务器错误"));
    return RestReply::ok(QStringLiteral("排序已更新"), json::object());
}

}  // namespace lumora::server
