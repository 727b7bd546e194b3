#pragma once

#include "theme/kui_theme.h"

#include <QColor>
#include <QWidget>

// The centred grey bubble that carries a tips line (group events, recalls, time dividers) in the
// message list.
class MessageTips : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 4;
    static constexpr int kMarginX = 30;
    static constexpr int kMarginY = 10;
    static constexpr int kPaddingX = 10;
    static constexpr int kPaddingY = 4;

    // Takes `textElement` as its child, centred inside the bubble.
    MessageTips(QWidget* textElement, const KUITheme& theme, QWidget* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    QWidget* textElement() const { return m_text; }

    // The bubble's colour: the active conversation row colour, else the weak background, else a
    // light grey.
    static QColor fillFor(const KUITheme& theme);

private:
    QWidget* m_text;
    QWidget* m_bubble;
    QColor m_fill;
};

// The message utilities' entry for the bubble.
inline MessageTips* wrapMessageTips(QWidget* textElement, const KUITheme& theme,
                                    QWidget* parent = nullptr) {
    return new MessageTips(textElement, theme, parent);
}
