#pragma once

#include "src/provider/def_theme.h"

#include <QList>
#include <QWidget>

// A card around a column of setting rows: 16 px from the sides and 10 px from what is above and
// below, corner radius 16, rows clipped to the rounded edge; 0xFF1C1C1E in the dark colour set,
// white otherwise.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalMargin = 16;
    static constexpr int kVerticalMargin = 10;
    static constexpr int kRadius = 16;

    // Takes over the rows.
    SettingsGroup(const QList<QWidget*>& children, const ThemeColorMap& theme,
                  QWidget* parent = nullptr);

    QColor cardColor() const { return m_cardColor; }
    QWidget* card() const { return m_card; }

    // The dark test of the application's screens: the app-bar text is white.
    static bool isDark(const ThemeColorMap& theme);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_card;
    QColor m_cardColor;
};
