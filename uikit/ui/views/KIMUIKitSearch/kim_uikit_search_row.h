#pragma once

#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_item.h"

#include <QString>

#include <functional>

// One row of a search result list: a folder's header, a result, a show-all row, or the space
// that closes a folder.
struct KIMUIKitSearchRow {
    enum class Kind { folderHeader, item, showAll, folderEnd };

    Kind kind = Kind::item;
    // Names the row across redraws (the lists keep each row's layout under it).
    QString key;
    // The folder name or the show-all text.
    QString text;
    KIMUIKitSearchItemData item;
    // What a tap does; none for headers and spaces (their taps reach the result area).
    std::function<void()> onClick;

    // A folder's header and its closing space, keyed under the folder's `prefix`.
    static KIMUIKitSearchRow folderHeader(const QString& prefix, const QString& name) {
        KIMUIKitSearchRow row;
        row.kind = Kind::folderHeader;
        row.key = prefix + QStringLiteral(":header");
        row.text = name;
        return row;
    }
    static KIMUIKitSearchRow folderEnd(const QString& prefix) {
        KIMUIKitSearchRow row;
        row.kind = Kind::folderEnd;
        row.key = prefix + QStringLiteral(":end");
        return row;
    }
    static KIMUIKitSearchRow showAll(const QString& key, const QString& text,
                                     std::function<void()> onClick) {
        KIMUIKitSearchRow row;
        row.kind = Kind::showAll;
        row.key = key;
        row.text = text;
        row.onClick = std::move(onClick);
        return row;
    }

    bool sameContent(const KIMUIKitSearchRow& other) const {
        return kind == other.kind && key == other.key && text == other.text && item == other.item;
    }
};
