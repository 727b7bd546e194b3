#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

// The filter of the collections pages, in the order of their chips.
enum class CollectionCategory { all, text, image, file, link, other };

// One collection (favourite) as the application server keeps it. The members carry the names of
// the JSON keys.
struct CollectionModel {
    static constexpr int kText = 1;
    static constexpr int kImage = 2;
    static constexpr int kVoice = 3;
    static constexpr int kLink = 4;
    static constexpr int kFile = 5;  // never written by this client

    QString id;
    int type = kText;
    QString content;
    QString media_url;
    QString source_type;  // "private" or "group"
    QString source_msg_id;
    qint64 sort = 0;
    qint64 create_time = 0;  // seconds since the epoch

    // A missing or null key takes its default. `id` takes any JSON value through its text; every
    // other member must already have its JSON type (integers for type, sort and create_time,
    // texts for the rest), else std::runtime_error.
    static CollectionModel fromJson(const nlohmann::ordered_json& row);
    nlohmann::ordered_json toJson() const;

    // Whether a collection of `type` falls under `category`.
    static bool inCategory(CollectionCategory category, int type);
    // The server's integer identifier of an `id` text; nullopt when it is not a decimal integer.
    static std::optional<qint64> serverId(const QString& id);

    bool operator==(const CollectionModel&) const = default;
};

// The categories with the texts of their chips, in chip order.
const QList<std::pair<CollectionCategory, QString>>& collectionCategories();
