#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// The full-window layer that holds a floating popup: one child at a fixed position, and a tap
// anywhere outside it reported to the owner. Every pointer event outside the child stops here,
// so nothing below the area reacts while it is shown. The child keeps its own size and the
// position given at creation; it is neither dragged nor kept inside the window.
class KUIKitDragArea : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint kDefaultOffset{0, 200};

    // Takes over `child`; `initOffset` is the child's top-left corner ((0, 200) when none).
    KUIKitDragArea(QWidget* child, std::optional<QPoint> initOffset,
                   std::function<void()> onTapOutside,
                   std::optional<QColor> backgroundColor = std::nullopt, QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    QPoint position() const { return m_position; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isOnChild(const QPoint& point) const;
    void placeChild();

    QPointer<QWidget> m_child;
    const QPoint m_position;
    std::function<void()> m_onTapOutside;
    std::optional<QColor> m_backgroundColor;
    bool m_pressOutside = false;
};
