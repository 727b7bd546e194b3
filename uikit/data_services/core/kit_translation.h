#pragma once

#include <QString>

// The kit's translation lookup. Its source texts are simplified Chinese, so "zh-Hans" needs no
// translator; any other language loads the kit's catalogue for it when one is installed.
class KitTranslation {
public:
    static void setLanguage(const QString& languageCode);
    static QString language();
};
