#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class ExtendedRenderWrap;

// Children laid out left to right in lines, never more than `maxLines` of them; children beyond
// the limit take no room. An overflow widget, when given, shows after the visible lines exactly
// when something had to be collapsed.
class ExtendedWrap : public QWidget {
    Q_OBJECT

public:
    ExtendedWrap(const QList<QWidget*>& children, int maxLines, qreal spacing, qreal runSpacing = 0,
                 QWidget* overflowWidget = nullptr, QWidget* parent = nullptr);

    void setMaxLines(int maxLines);
    int maxLines() const;
    // Replaces the children (the old ones are deleted) and the overflow widget.
    void setChildren(const QList<QWidget*>& children, QWidget* overflowWidget = nullptr);

    ExtendedRenderWrap* renderWrap() const { return m_wrap; }
    QWidget* overflowWidget() const { return m_overflow; }
    const QList<QWidget*>& wrappedChildren() const { return m_children; }
    // Whether a child (or the overflow widget) was laid out at zero size.
    bool isCollapsed(const QWidget* child) const;

private:
    ExtendedRenderWrap* m_wrap;
    QList<QWidget*> m_children;
    QPointer<QWidget> m_overflow;
};
