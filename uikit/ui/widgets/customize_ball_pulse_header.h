#pragma once

#include "base_widgets/kim_uikit_state.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <memory>

class QVariantAnimation;

// The states a pull-to-refresh control reports to its header.
enum class RefreshIndicatorState { Idle, Pulling, Armed, Refreshing, Refreshed, Done };

// What the control last told the header: its state, the indicator extent and the no-more flag.
// Listeners hear of a change after the current event has been handled.
class BallPulseLinkNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    RefreshIndicatorState refreshState() const { return m_state; }
    qreal indicatorExtent() const { return m_extent; }
    bool noMore() const { return m_noMore; }
    void set(RefreshIndicatorState state, qreal indicatorExtent, bool noMore);

Q_SIGNALS:
    void changed();

private:
    RefreshIndicatorState m_state = RefreshIndicatorState::Idle;
    qreal m_extent = 70;
    bool m_noMore = false;
    bool m_notifyPending = false;
};

class BallPulseHeaderWidget;

// The header description a pull-to-refresh control takes: three balls that pulse while the user
// pulls and while the refresh runs, and shrink away when it is over.
class CustomizeBallPulseHeader {
public:
    static constexpr qreal kExtent = 70;
    static constexpr qreal kTriggerDistance = 70;

    explicit CustomizeBallPulseHeader(const QColor& primaryColor);

    QColor primaryColor() const { return m_primaryColor; }
    QColor backgroundColor() const { return Qt::transparent; }
    qreal extent() const { return kExtent; }
    qreal triggerDistance() const { return kTriggerDistance; }
    bool floating() const { return false; }
    bool infiniteRefresh() const { return false; }
    bool hapticFeedback() const { return true; }
    BallPulseLinkNotifier* linkNotifier() const { return m_notifier.get(); }

    // Called by the control whenever it lays the header out: records the state and returns the
    // header's content (owned by the caller).
    BallPulseHeaderWidget* contentBuilder(RefreshIndicatorState state, qreal pulledExtent,
                                          qreal triggerDistance, qreal indicatorExtent, bool noMore,
                                          QWidget* parent = nullptr) const;

private:
    QColor m_primaryColor;
    std::shared_ptr<BallPulseLinkNotifier> m_notifier;
};

// The three balls. Cells of 20 x 20 with 5 between them, centred in a transparent box as tall
// as the indicator extent; a ball's diameter moves to each new value over 200 ms.
class BallPulseHeaderWidget : public KIMUIKitState {
    Q_OBJECT

public:
    static constexpr int kCell = 20;
    static constexpr int kGap = 5;
    static constexpr int kStepMs = 200;

    BallPulseHeaderWidget(const QColor& colour, const QColor& background,
                          BallPulseLinkNotifier* linkNotifier, QWidget* parent = nullptr);

    qreal ballSize1() const { return m_size[0]; }
    qreal ballSize2() const { return m_size[1]; }
    qreal ballSize3() const { return m_size[2]; }
    int phase() const { return m_phase; }
    bool isAnimating() const { return m_isAnimating; }
    // The diameter a ball is drawn with right now (on its way to its field's value).
    qreal shownSize(int ball) const;
    bool isEmptyHeader() const;

    QSize sizeHint() const override;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setSizes(qreal left, qreal middle, qreal right);
    void scheduleStep();
    void loopAnimated();

    QColor m_colour;
    QColor m_background;
    QPointer<BallPulseLinkNotifier> m_notifier;
    qreal m_size[3] = {0, 0, 0};
    qreal m_from[3] = {0, 0, 0};
    int m_phase = 1;
    bool m_isAnimating = false;
    bool m_stepPending = false;
    QVariantAnimation* m_tween;
};
