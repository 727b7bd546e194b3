#pragma once

#include "ui/widgets/vip_glow_animation.h"

#include <QPointer>

class ClockTimer;
class QScrollBar;

namespace app {

// A VIP group's name in the application's own lists: the kit's gold sheen with its 2-second
// period and four golds, which also finds the nearest scroll area itself and draws the plain
// name while that area is flung faster than the window's longest side per second (the sweep
// comes back once the scrolling slows down or stops for kSettleMs).
class VIPGlowAnimation : public ::VIPGlowAnimation {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 2000;
    static constexpr int kSettleMs = 150;

    VIPGlowAnimation(const QString& text, const QFont& font,
                     const std::optional<QColor>& colour = std::nullopt, QWidget* parent = nullptr);
    ~VIPGlowAnimation() override;

    bool isDeferred() const { return m_deferred; }
    // Pixels per second above which a scroll counts as a fling.
    qreal flingSpeed() const;

protected:
    bool event(QEvent* event) override;

private:
    void watchNearestScrollArea();
    void onScrolled(int value);
    void setFling(bool fling);

    QPointer<QScrollBar> m_watched;
    ClockTimer* m_settle;
    int m_lastValue = 0;
    qint64 m_lastMs = -1;
    bool m_deferred = false;
};

}  // namespace app
