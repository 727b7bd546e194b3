#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QScrollBar>

class QPropertyAnimation;

// The scroll handle of a kit list: the list attaches its scroll bar (the vertical one of the
// message list) and says which end holds the newest entry; others can then move it there.
class KUIKitScrollController : public QObject {
    Q_OBJECT
public:
    enum class NewestEnd { minimum, maximum };
    static constexpr int kDefaultAnimationMs = 200;

    explicit KUIKitScrollController(QObject* parent = nullptr);
    ~KUIKitScrollController() override;

    void attach(QScrollBar* scrollBar, NewestEnd newestEnd = NewestEnd::minimum);
    void detach();
    // Attached to a list that still exists.
    bool hasClients() const { return !m_scrollBar.isNull(); }
    QScrollBar* scrollBar() const { return m_scrollBar; }
    NewestEnd newestEnd() const { return m_newestEnd; }

    // Starts an animation of the list to its newest end and returns at once; nothing without a
    // list. A new animation replaces one still running.
    void animateToNewest(int durationMs = kDefaultAnimationMs);
    bool isAnimating() const;

    // The "ease" curve: cubic Bézier (0.25, 0.1) (0.25, 1.0).
    static QEasingCurve easeCurve();

private:
    QPointer<QScrollBar> m_scrollBar;
    NewestEnd m_newestEnd = NewestEnd::minimum;
    QPointer<QPropertyAnimation> m_animation;
};
