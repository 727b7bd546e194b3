/*
 * Replaces the whole theme, then emits changed(), even for an equal theme.
 */
#include "business_logic/kui_theme_view_model.h"

KUIThemeViewModel::KUIThemeViewModel(QObject* parent) : QObject(parent) {}

void KUIThemeViewModel::setTheme(const KUITheme& theme) {
    m_theme = theme;
    Q_EMIT changed();
}
