/*
 * Keeps at most one kit translator installed and swaps it on each language change; the requested
 * code is remembered even when no catalogue loads for it.
 */
#include "data_services/core/kit_translation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace {

QString g_language = QStringLiteral("zh-Hans");
QPointer<QTranslator> g_translator;

}  // namespace

void KitTranslation::setLanguage(const QString& languageCode) {
    g_language = languageCode;
    // The application object owns the translator, and the QPointer turns null if that owner
    // deletes it first, so it is not deleted twice.
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
    }
    auto* app = QCoreApplication::instance();
    if (app == nullptr || languageCode == QLatin1String("zh-Hans")) return;
    auto* translator = new QTranslator(app);
    if (translator->load(QStringLiteral(":/i18n/lumora_uikit_") + languageCode)) {
        QCoreApplication::installTranslator(translator);
        g_translator = translator;
    } else {
        delete translator;  // no catalogue: the Chinese source texts show
    }
}

QString KitTranslation::language() {
    return g_language;
}
