#pragma once

#include "theme/kui_theme.h"

#include <QObject>

// The colour set every kit widget draws with; a change rebuilds them all.
class KUIThemeViewModel : public QObject {
    Q_OBJECT
public:
    explicit KUIThemeViewModel(QObject* parent = nullptr);

    const KUITheme& theme() const { return m_theme; }
    void setTheme(const KUITheme& theme);

Q_SIGNALS:
    void changed();

private:
    KUITheme m_theme = KUITheme::defaultTheme();
};
