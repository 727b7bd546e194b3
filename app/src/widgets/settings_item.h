#pragma once

#include "src/provider/def_theme.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// A tappable settings row: a white icon on a 30 px circle of the given colour, the title (16 px,
// medium) with an optional subtitle (12 px, weak colour) under it, and a forward arrow; 16 px side
// and 12 px top and bottom insets. With the divider flag a 0.5 px line indented 62 px follows.
// The whole row, line included, runs the tap action; without one the row is inert.
class SettingsItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCircleSize = 30;
    static constexpr int kIconSize = 18;
    static constexpr int kArrowSize = 14;
    static constexpr int kDividerIndent = 62;

    // `iconName`: one of our icons under :/assets/security/, or a resource path of another.
    SettingsItem(const QString& iconName, const QColor& iconColor, const QString& title,
                 std::optional<QString> subtitle, std::function<void()> onTap,
                 const ThemeColorMap& theme, bool showDivider, QWidget* parent = nullptr);

    QString title() const;
    bool hasSubtitle() const { return m_subtitle != nullptr; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    bool showsDivider() const { return m_showDivider; }
    QColor dividerColor() const { return m_dividerColor; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void activate();

    std::function<void()> m_onTap;
    bool m_showDivider;
    QColor m_dividerColor;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    bool m_pressed = false;
    bool m_hovered = false;
};
