#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

// The phone form of the message menu: a popup anchored at the message, with an arrow towards it,
// over the window dimmed with black at 26 %. A press outside the popup closes it.
class KIMUIKitPhoneMessageMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kArrowSize = 10;
    static constexpr int kTargetGap = 10;
    static constexpr int kCornerRadius = 8;
    // The room the popup keeps from the window's left and right edges, as the window's other
    // menus do, where the window is wide enough.
    static constexpr int kEdgeMargin = 8;
    // Rows whose top is nearer the window's top than this get the popup below them (with an
    // on-screen keyboard the nearer limit).
    static constexpr int kBelowLimit = 300;
    static constexpr int kBelowLimitWithKeyboard = 220;
    static constexpr QRgb kDimRgba = 0x42000000;  // black at 26 %

    // Where the popup goes, in window coordinates.
    struct Request {
        QSize window;
        // The row (its whole width) and the element the menu was opened on (the bubble); empty
        // when the row is not laid out.
        QRect row;
        QRect target;
        bool isSelf = true;
        bool reactionPanelAllowed = true;
        // A point to open at (a tall row's last press, the hover bar): below it, no arrow.
        std::optional<QPoint> point;
        bool fromHoverBar = false;
        int keyboardInset = 0;
    };
    struct Placement {
        bool below = false;
        // The reaction panel's side: up when the popup is below the row, down otherwise.
        bool panelUp = false;
        std::optional<int> left;   // distance of the popup's left edge from the window's left
        std::optional<int> right;  // distance of its right edge from the window's right
        bool arrow = false;
        // Gap between the target's centre and the popup (half the target's height + 10).
        int distance = 0;
        // The point the popup points at (the target's centre, or the given point).
        QPoint anchor;
        // The element it points at; empty when it opens at a point.
        QRect target;
    };

    static Placement place(const Request& request);
    // The popup's box for content of `size` (the arrow outside it), kept inside the window.
    static QRect popupRect(const Placement& placement, const QSize& size, const QSize& window);

    // Opens over `window` with `content` (taken over), placed by `placement`.
    KIMUIKitPhoneMessageMenu(QWidget* window, QWidget* content, const Placement& placement,
                             QColor background);

    QWidget* content() const { return m_content; }
    const Placement& placement() const { return m_placement; }
    QRect popupGeometry() const { return m_popup; }
    // Where the arrow's tip is; null when it has none.
    QPoint arrowTip() const;
    // Puts the popup in place again (the content's size changed).
    void relayout();

    std::function<void()> onDismiss;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_content;
    Placement m_placement;
    QColor m_background;
    QRect m_popup;
    bool m_relayouting = false;
};
