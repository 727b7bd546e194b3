#pragma once

#include "navigation_bar_data.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

// One entry of the left bar: a 60 x 60 box (wider with larger text) with the icon (and its badge)
// over the title; white while selected (the colour change animated), tinted on hover.
class LeftBarEntry : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 60;
    static constexpr int kRadius = 16;
    static constexpr int kIconSize = 24;
    static constexpr int kIconGap = 4;
    static constexpr int kTitlePixelSize = 10;
    static constexpr int kColourMs = 200;
    // The badge sits this far above and to the right of the icon's top-right corner.
    static constexpr int kBadgeUp = 5;
    static constexpr int kBadgeRight = 6;

    LeftBarEntry(const NavigationBarData& data, QWidget* badge, QWidget* parent = nullptr);

    // The box's side at the current text scale (kSide up to the default size, wider above it).
    static int side();

    int index() const { return m_index; }
    QString title() const { return m_title; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QWidget* badge() const { return m_badge; }
    // The background as painted now (mid-animation it is between the two colours).
    QColor background() const { return m_background; }

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether every pixel of `area` lies wholly inside the rounded box.
    bool coversWholly(const QRect& area) const;
    void place();
    void applyColours();
    void applySide();

    int m_index;
    QString m_title;
    bool m_selected = false;
    bool m_hovered = false;
    bool m_pressed = false;
    QColor m_background{Qt::transparent};
    QWidget* m_icon;
    QWidget* m_selectedIcon;
    QLabel* m_titleLabel;
    QWidget* m_badge;
    QVariantAnimation* m_colourAnimation;
};

// The desktop home's navigation column: a 40 px gap, then the entries 消息, 通讯录 and 我的 with
// their badges. A tap reports the entry's tab index; the home decides what is current.
class LeftBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopGap = 40;
    static constexpr int kEntryMargin = 4;

    LeftBar(int currentIndex, std::function<void(int)> onTap, QWidget* parent = nullptr);

    // The three entries, tab indexes filled in.
    static QList<NavigationBarData> entries();

    int currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(int index);
    LeftBarEntry* entry(int index) const;

private:
    int m_currentIndex;
    std::function<void(int)> m_onTap;
    QList<LeftBarEntry*> m_entries;
};
