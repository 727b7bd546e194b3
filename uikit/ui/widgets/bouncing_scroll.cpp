/*
 * Gives a scroll area's viewport touch scrolling whose content stretches past the top and bottom
 * ends but not sideways.
 */
#include "ui/widgets/bouncing_scroll.h"

#include <QAbstractScrollArea>
#include <QScroller>
#include <QScrollerProperties>

void enableBouncingScroll(QAbstractScrollArea* area) {
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    QScroller* scroller = QScroller::scroller(area->viewport());
    // This is a copy of the scroller's properties, so the metrics below have no effect until
    // setScrollerProperties() hands them back.
    QScrollerProperties bounce = scroller->scrollerProperties();
    // AlwaysOn lets the content stretch even when it is too short to scroll.
    bounce.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                           QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    bounce.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                           QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    bounce.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.5);
    bounce.setScrollMetric(QScrollerProperties::OvershootDragDistanceFactor, 0.3);
    bounce.setScrollMetric(QScrollerProperties::OvershootScrollDistanceFactor, 0.1);
    scroller->setScrollerProperties(bounce);
}
