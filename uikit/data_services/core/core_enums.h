#pragma once

#include <QString>

// The application's life-cycle state as reported to the offline push.
enum class AppStatus { foreground, background };

// The languages the kit's texts can be shown in.
enum class LanguageEnum { zhHant, zhHans, en, ja, ko };

inline QString languageCode(LanguageEnum language) {
    switch (language) {
        case LanguageEnum::zhHant:
            return QStringLiteral("zh-Hant");
        case LanguageEnum::zhHans:
            return QStringLiteral("zh-Hans");
        case LanguageEnum::en:
            return QStringLiteral("en");
        case LanguageEnum::ja:
            return QStringLiteral("ja");
        case LanguageEnum::ko:
            return QStringLiteral("ko");
    }
    return QStringLiteral("zh-Hans");
}
