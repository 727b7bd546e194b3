/*
 * Wraps a set of widgets in an ExtendedRenderWrap and manages their lifetime when the set changes.
 * setChildren() empties the layout, refills it with the overflow widget last, and then tells the
 * layout whether that last item is an overflow item. Line breaking and collapsing happen in the
 * layout, which isCollapsed() asks for its result.
 */
#include "ui/widgets/extended_wrap/extended_wrap.h"

#include "ui/widgets/extended_wrap/extended_render_wrap.h"

ExtendedWrap::ExtendedWrap(const QList<QWidget*>& children, int maxLines, qreal spacing,
                           qreal runSpacing, QWidget* overflowWidget, QWidget* parent)
    : QWidget(parent), m_wrap(new ExtendedRenderWrap(this)) {
    setObjectName(QStringLiteral("extendedWrap"));
    m_wrap->setMaxLines(maxLines);
    m_wrap->setWrapSpacing(spacing);
    m_wrap->setRunSpacing(runSpacing);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setChildren(children, overflowWidget);
}

void ExtendedWrap::setMaxLines(int maxLines) {
    m_wrap->setMaxLines(maxLines);
}

int ExtendedWrap::maxLines() const {
    return m_wrap->maxLines();
}

void ExtendedWrap::setChildren(const QList<QWidget*>& children, QWidget* overflowWidget) {
    while (QLayoutItem* item = m_wrap->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Widgets passed in again are kept and only lose their old layout item. The others go
            // through deleteLater(), so they stay valid until control is back in the event loop.
            if (!children.contains(widget) && widget != overflowWidget) widget->deleteLater();
        }
        delete item;
    }
    m_children = children;
    m_overflow = overflowWidget;
    for (QWidget* child : children) m_wrap->addWidget(child);
    // The overflow widget is always the last child.
    if (overflowWidget) m_wrap->addWidget(overflowWidget);
    m_wrap->setHasOverflow(overflowWidget != nullptr);
}

bool ExtendedWrap::isCollapsed(const QWidget* child) const {
    const int index = m_wrap->indexOf(child);
    if (index < 0) return false;
    const LimitWrapParentData data = m_wrap->parentData(index);
    // Without an overflow widget, children past the limit are skipped and their collapsed flag is
    // not set; their empty geometry gives them away.
    return data.collapsed || m_wrap->itemAt(index)->geometry().isEmpty();
}
