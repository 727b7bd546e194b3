#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSizeF>

#include <optional>
#include <vector>

// What the layout records about each child: the line it went into and whether it was laid out
// at zero size to respect the line limit.
struct LimitWrapParentData {
    int runIndex = 0;
    bool collapsed = false;
};

// One line of a layout.
struct LimitRunMetrics {
    qreal mainAxisExtent = 0;   // width of the line
    qreal crossAxisExtent = 0;  // height of the line
    int childCount = 0;
    bool operator==(const LimitRunMetrics&) const = default;
};

// A left-to-right wrap layout that never uses more than `maxLines` lines: children that would
// need a further line get zero size. With an overflow item (always the last one) that item is
// shown after the visible lines whenever something had to be collapsed, and collapsed itself when
// everything fitted. Lines start at the leading edge and the top; children are centred vertically
// in their line.
class ExtendedRenderWrap : public QLayout {
    Q_OBJECT

public:
    explicit ExtendedRenderWrap(QWidget* parent = nullptr);
    ~ExtendedRenderWrap() override;

    void setMaxLines(int maxLines);
    int maxLines() const { return m_maxLines; }
    void setHasOverflow(bool hasOverflow);
    bool hasOverflow() const { return m_hasOverflow; }
    void setWrapSpacing(qreal spacing);
    qreal wrapSpacing() const { return m_spacing; }
    void setRunSpacing(qreal runSpacing);
    qreal runSpacing() const { return m_runSpacing; }
    // Absent: the parent widget's direction (left to right without one).
    void setTextDirection(std::optional<Qt::LayoutDirection> direction);
    Qt::LayoutDirection effectiveDirection() const;

    // The limited layout for a width: every child's rectangle (relative to the layout's origin),
    // the lines, and the size.
    struct Layout {
        QList<QRectF> rects;
        QList<LimitRunMetrics> runs;
        QSizeF size;
        bool visualOverflow = false;
    };
    Layout performLayout(qreal width);
    // The same limited layout over sizes measured already (every child with any width up to
    // `maxWidth`; the overflow item, when there is one, last): for views that paint their items
    // themselves. `data` is read and written as the children's parent data.
    struct LimitOptions {
        int maxLines = 1;
        bool hasOverflow = false;
        qreal spacing = 0;
        qreal runSpacing = 0;
        bool rightToLeft = false;
    };
    static Layout limitLayout(const QList<QSizeF>& measured, qreal maxWidth,
                              const LimitOptions& options, std::vector<LimitWrapParentData>& data);
    // The wrap without a limit: its size for a width.
    QSizeF dryLayoutSize(qreal width) const;
    qreal minIntrinsicWidth() const;
    qreal maxIntrinsicWidth() const;

    LimitWrapParentData parentData(int index) const;
    bool hasVisualOverflow() const { return m_visualOverflow; }
    const QList<LimitRunMetrics>& lastRuns() const { return m_lastRuns; }

    // QLayout
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(m_items.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    QSizeF measure(int index, qreal maxWidth) const;
    Layout compute(qreal width, std::vector<LimitWrapParentData>& data) const;

    QList<QLayoutItem*> m_items;
    std::vector<LimitWrapParentData> m_parentData;
    int m_maxLines = 1;
    bool m_hasOverflow = false;
    qreal m_spacing = 0;
    qreal m_runSpacing = 0;
    std::optional<Qt::LayoutDirection> m_direction;
    bool m_visualOverflow = false;
    QList<LimitRunMetrics> m_lastRuns;
};
