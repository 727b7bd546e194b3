/*
 * Converts a collected item between its JSON row and a CollectionModel, and sorts item types into
 * the categories offered to the user. Reading goes through small helpers that treat a missing or
 * null member as absent but throw on a wrong type, so callers of fromJson must be ready for
 * std::runtime_error.
 */
#include "src/models/collection_model.h"

#include <stdexcept>

namespace {

using json = nlohmann::ordered_json;

// The pointer refers into row and is valid only as long as row is neither changed nor destroyed.
const json* memberOfCollectionModel(const json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null()) return nullptr;
    return &*it;
}

QString textOfCollectionModel(const json& row, const char* key) {
    const json* value = memberOfCollectionModel(row, key);
    if (!value) return {};
    if (!value->is_string())
        throw std::runtime_error(std::string("collection member is not a text: ") + key);
    return QString::fromStdString(value->get<std::string>());
}

// Only whole numbers pass: a missing member gives the fallback, while 1.0 or "1" throws.
qint64 integerOfCollectionModel(const json& row, const char* key, qint64 fallback) {
    const json* value = memberOfCollectionModel(row, key);
    if (!value) return fallback;
    if (!value->is_number_integer())
        throw std::runtime_error(std::string("collection member is not an integer: ") + key);
    return value->get<qint64>();
}

}  // namespace

CollectionModel CollectionModel::fromJson(const json& row) {
    if (!row.is_object()) throw std::runtime_error("collection row is not an object");
    CollectionModel model;
    if (const json* id = memberOfCollectionModel(row, "id")) {
        // The ID may arrive as text or as a number, and 42 becomes "42". toJson writes it as text
        // in both cases.
        model.id = id->is_string() ? QString::fromStdString(id->get<std::string>())
                                   : QString::fromStdString(id->dump());
    }
    // A row without a type is read as text.
    model.type = int(integerOfCollectionModel(row, "type", kText));
    model.content = textOfCollectionModel(row, "content");
    model.media_url = textOfCollectionModel(row, "media_url");
    model.source_type = textOfCollectionModel(row, "source_type");
    model.source_msg_id = textOfCollectionModel(row, "source_msg_id");
    model.sort = integerOfCollectionModel(row, "sort", 0);
    model.create_time = integerOfCollectionModel(row, "create_time", 0);
    return model;
}

json CollectionModel::toJson() const {
    return json{{"id", id.toStdString()},
                {"type", type},
                {"content", content.toStdString()},
                {"media_url", media_url.toStdString()},
                {"source_type", source_type.toStdString()},
                {"source_msg_id", source_msg_id.toStdString()},
                {"sort", sort},
                {"create_time", create_time}};
}

bool CollectionModel::inCategory(CollectionCategory category, int type) {
    switch (category) {
        case CollectionCategory::all:
            return true;
        case CollectionCategory::text:
            return type == kText;
        case CollectionCategory::image:
            return type == kImage;
        case CollectionCategory::file:
            return type == kFile;
        case CollectionCategory::link:
            return type == kLink;
        case CollectionCategory::other:
            // The complement of the four named types. A new type lands here until it gets a
            // category of its own, and must then be excluded in this line as well.
            return type != kText && type != kImage && type != kLink && type != kFile;
    }
    return false;
}

// Yields a number only if the whole ID is a decimal one that fits 64 bits: "42" gives 42, while
// "abc" and an empty ID give nothing.
std::optional<qint64> CollectionModel::serverId(const QString& id) {
    bool ok = false;
    const qint64 value = id.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// One shared list, built on the first call, which pairs each category with its label.
const QList<std::pair<CollectionCategory, QString>>& collectionCategories() {
    static const QList<std::pair<CollectionCategory, QString>> categories = {
        {CollectionCategory::all, QStringLiteral("全部")},
        {CollectionCategory::text, QStringLiteral("文本")},
        {CollectionCategory::image, QStringLiteral("图片")},
        {CollectionCategory::file, QStringLiteral("文件")},
        {CollectionCategory::link, QStringLiteral("链接")},
        {CollectionCategory::other, QStringLiteral("其他")}};
    return categories;
}
