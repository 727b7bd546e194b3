#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"

#include <QColor>

#include <functional>

// The shades a search row lays over its white surface. The phone result row and the show-all
// row (on both forms) darken on a press only; the desktop result row darkens more on a press
// and lightly under the pointer.
struct KIMUIKitSearchRowShades {
    QColor pressed;
    QColor hovered;

    // The shade to draw; transparent for none. A press wins over the pointer.
    QColor over(bool isPressed, bool isHovered) const {
        if (isPressed) return pressed;
        if (isHovered) return hovered;
        return QColor(Qt::transparent);
    }
};

inline const KIMUIKitSearchRowShades kSearchPressOnlyShades{QColor(0, 0, 0, 0x14),
                                                            QColor(Qt::transparent)};
inline const KIMUIKitSearchRowShades kSearchWideRowShades{QColor(0, 0, 0, 0x1A),
                                                          QColor(0, 0, 0, 0x0A)};

// Base of the search rows that run `onClick` on a tap. A left press shows the row pressed; the
// release is a tap when it follows a left press and lands inside the row, so a press dragged
// off the row only lifts the shade.
class KIMUIKitSearchTapRow : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    bool isPressed() const { return m_pressed; }

protected:
    KIMUIKitSearchTapRow(std::function<void()> onClick, QWidget* parent);

    const std::function<void()>& onClick() const { return m_onClick; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};
