#pragma once

#include "records/chat_enums.h"

#include <QString>
#include <QStringList>

#include <optional>

// Which image variant to show: for each wanted variant the type names from least to most
// preferred ("ORIGINAL" 0, "BIG" 1, "SMALL" 2).
class HistoryMessageConstant {
public:
    HistoryMessageConstant() = delete;

    static inline const QString kOriginal = QStringLiteral("ORIGINAL");
    static inline const QString kBig = QStringLiteral("BIG");
    static inline const QString kSmall = QStringLiteral("SMALL");

    // The order for a wanted variant type (an ImageVariantType number); a type without an entry
    // gets the original's order.
    static QStringList imgPriorMap(int wantedType);
    static QStringList imgPriorMap(ImageVariantType wanted) { return imgPriorMap(toInt(wanted)); }

    // The variant type number of a type name; nullopt for an unknown name.
    static std::optional<int> typeOfName(const QString& name);
};
