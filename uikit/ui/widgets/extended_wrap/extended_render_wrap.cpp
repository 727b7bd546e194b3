/*
 * Arranges layout items in lines under a line limit, with an optional last item that stands for
 * what was left out. Each item is measured first, then limitLayout() breaks the sizes into lines
 * and positions them; being static, it also serves callers that have sizes but no layout items.
 * setGeometry() goes through performLayout(), which records the parent data, lines and overflow
 * flag that the accessors return. Height queries run the same computation on a copy, so the
 * recorded state describes the last performed layout and not the last width asked about.
 */
#include "ui/widgets/extended_wrap/extended_render_wrap.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

ExtendedRenderWrap::ExtendedRenderWrap(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

// Deleting the items does not delete the widgets they hold; those belong to their parent widget.
ExtendedRenderWrap::~ExtendedRenderWrap() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ExtendedRenderWrap::setMaxLines(int maxLines) {
    if (maxLines == m_maxLines) return;
    m_maxLines = maxLines;
    invalidate();
}

void ExtendedRenderWrap::setHasOverflow(bool hasOverflow) {
    if (hasOverflow == m_hasOverflow) return;
    m_hasOverflow = hasOverflow;
    invalidate();
}

void ExtendedRenderWrap::setWrapSpacing(qreal spacing) {
    m_spacing = spacing;
    invalidate();
}

void ExtendedRenderWrap::setRunSpacing(qreal runSpacing) {
    m_runSpacing = runSpacing;
    invalidate();
}

void ExtendedRenderWrap::setTextDirection(std::optional<Qt::LayoutDirection> direction) {
    if (direction == m_direction) return;
    m_direction = direction;
    invalidate();
}

Qt::LayoutDirection ExtendedRenderWrap::effectiveDirection() const {
    if (m_direction) return *m_direction;
    return parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
}

void ExtendedRenderWrap::addItem(QLayoutItem* item) {
    m_items.append(item);
    // m_items and m_parentData are parallel by index, so an entry is added or removed in both
    // together.
    m_parentData.push_back(LimitWrapParentData{});
    invalidate();
}

QLayoutItem* ExtendedRenderWrap::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

// Hands ownership of the item to the caller. An index out of range gives null, which is what ends
// the loops that empty the layout.
QLayoutItem* ExtendedRenderWrap::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    m_parentData.erase(m_parentData.begin() + index);
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

LimitWrapParentData ExtendedRenderWrap::parentData(int index) const {
    return index >= 0 && size_t(index) < m_parentData.size() ? m_parentData[size_t(index)]
                                                             : LimitWrapParentData{};
}

// A child's size when it may take any width up to `maxWidth` (C); a child that cannot be that
// narrow keeps its own minimum width.
QSizeF ExtendedRenderWrap::measure(int index, qreal maxWidth) const {
    QLayoutItem* item = m_items.at(index);
    // An empty item, such as one for a hidden widget, measures zero but keeps its index, so the
    // results still line up with m_items.
    if (item->isEmpty()) return QSizeF(0, 0);
    const QSize hint = item->sizeHint();
    const int minimum = item->minimumSize().width();
    // With a hint of 80 and a minimum of 30, a maxWidth of 50 gives 50, while a maxWidth of 20
    // gives 30.
    const int width = std::max(minimum, std::min(hint.width(), int(maxWidth)));
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
    return QSizeF(width, std::max(0, height));
}

// The parent data comes from the caller, which decides whether the run is recorded (performLayout)
// or thrown away (heightForWidth).
ExtendedRenderWrap::Layout ExtendedRenderWrap::compute(
    qreal maxWidth, std::vector<LimitWrapParentData>& data) const {
    QList<QSizeF> measured;
    measured.reserve(m_items.size());
    for (int i = 0; i < m_items.size(); ++i) measured.append(measure(i, maxWidth));
    LimitOptions options;
    options.maxLines = m_maxLines;
    options.hasOverflow = m_hasOverflow;
    options.spacing = m_spacing;
    options.runSpacing = m_runSpacing;
    options.rightToLeft = effectiveDirection() == Qt::RightToLeft;
    return limitLayout(measured, maxWidth, options, data);
}

ExtendedRenderWrap::Layout ExtendedRenderWrap::limitLayout(const QList<QSizeF>& measured,
                                                           qreal maxWidth,
                                                           const LimitOptions& options,
                                                           std::vector<LimitWrapParentData>& data) {
    Layout result;
    result.size = QSizeF(0, 0);
    const int n = int(measured.size());
    result.rects = QList<QRectF>(n, QRectF());
    // Only grows the data: entries that exist already keep their values, because a skipped child
    // below does not write its own.
    if (data.size() < size_t(n)) data.resize(size_t(n));
    if (n == 0) return result;

    const int maxLines = options.maxLines;
    const bool hasOverflow = options.hasOverflow;
    const qreal s = options.spacing;
    const qreal r = options.runSpacing;
    const int last = n - 1;
    QList<QSizeF> sizes(n, QSizeF(0, 0));
    std::vector<bool> gap(size_t(n), false);

    int line = 1;
    int count = 0;
    qreal lineWidth = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    qreal height = 0;
    bool nothingCollapsed = true;

    const auto closeLine = [&]() {
        widest = std::max(widest, lineWidth);
        height += lineHeight + (result.runs.isEmpty() ? 0 : r);
        result.runs.append(LimitRunMetrics{lineWidth, lineHeight, count});
        lineWidth = 0;
        lineHeight = 0;
        count = 0;
    };

    for (int i = 0; i < n; ++i) {
        LimitWrapParentData& child = data[size_t(i)];
        if (line > maxLines && !hasOverflow) {
            sizes[i] = QSizeF(0, 0);  // joins no line, keeps its previous data
            continue;
        }
        QSizeF size = measured.at(i);
        qreal w = size.width();
        qreal h = size.height();
        child.collapsed = false;
        gap[size_t(i)] = true;
        // A collapsed child still joins the current line and its count, but adds neither width nor
        // spacing. Clearing nothingCollapsed lets the overflow item keep its width when its turn
        // comes.
        const auto collapse = [&]() {
            child.collapsed = true;
            size = QSizeF(0, 0);
            gap[size_t(i)] = false;
            nothingCollapsed = false;
            w = 0;
            h = 0;
        };

        if (hasOverflow) {
            const qreal overflowWidth = measured.at(last).width();
            if (nothingCollapsed && line == 1 && i == last) {
                // Everything fitted: the overflow item takes no room (its height still counts).
                size = QSizeF(0, 0);
                w = 0;
            }
            if (line > maxLines && i != last) collapse();
            // A child must leave room for the overflow item and the spacing before it. With
            // maxWidth 200, spacing 10, one line, an overflow item 30 wide and children 120 and 50
            // wide, all 20 high, the second gives 120 + 20 + 50 + 30 = 220 and collapses, since 40
            // exceeds the height limit of 20. The overflow item then gives exactly 200, stays, and
            // the line ends 160 wide.
            if (count > 0 && lineWidth + 2 * s + w + overflowWidth > maxWidth) {
                const qreal limit = maxLines * h + (maxLines - 1) * s;
                if (height + lineHeight + h > limit && i != last) collapse();
                // Tested again after a possible collapse: w may be 0 by now, and then the child
                // normally stays on this line instead of opening another.
                if (lineWidth + s + w > maxWidth) {
                    closeLine();
                    ++line;
                }
            }
        } else if (count > 0 && lineWidth + s + w > maxWidth) {
            closeLine();
            ++line;
            // This child would open a line past the limit. For widths 50, 30 and 40 with spacing
            // 10, maxWidth 100 and one line, the first two make 90 and the third ends here. count
            // is 0 after closeLine(), so no empty line is added at the end.
            if (line > maxLines) {
                sizes[i] = QSizeF(0, 0);
                continue;
            }
        }

        sizes[i] = size;
        lineWidth += w + (count > 0 && gap[size_t(i)] ? s : 0);
        lineHeight = std::max(lineHeight, h);
        // The number of lines closed so far is the index of the line being filled.
        child.runIndex = int(result.runs.size());
        ++count;
    }
    if (count > 0) closeLine();

    result.size = QSizeF(std::min(widest, maxWidth), height);
    // Set when a line is wider than maxWidth: a lone child 120 wide in 100 reports a width of 100
    // and an overflow. The height is reported uncut.
    result.visualOverflow = result.size.width() < widest || result.size.height() < height;

    const bool rtl = options.rightToLeft;
    qreal y = 0;
    int cursor = 0;
    for (int run = 0; run < result.runs.size(); ++run) {
        const LimitRunMetrics& metrics = result.runs.at(run);
        qreal x = rtl ? result.size.width() : 0;
        // The cursor only moves forward, so each line takes a stretch of consecutive children.
        // Children it does not reach keep the null rectangle set at the start.
        while (cursor < n && data[size_t(cursor)].runIndex == run) {
            const QSizeF& size = sizes[cursor];
            if (rtl) x -= size.width();
            // Centres the child in its line: a height of 20 in a line of 30 starts 5 below the
            // line's top.
            result.rects[cursor] =
                QRectF(QPointF(x, y + (metrics.crossAxisExtent - size.height()) / 2), size);
            if (rtl) {
                x -= s;
            } else {
                x += size.width() + (data[size_t(cursor)].collapsed ? 0 : s);
            }
            ++cursor;
        }
        y += metrics.crossAxisExtent + r;
    }
    return result;
}

ExtendedRenderWrap::Layout ExtendedRenderWrap::performLayout(qreal width) {
    Layout layout = compute(width, m_parentData);
    m_visualOverflow = layout.visualOverflow;
    m_lastRuns = layout.runs;
    return layout;
}

QSizeF ExtendedRenderWrap::dryLayoutSize(qreal width) const {
    qreal lineWidth = 0;
    qreal lineHeight = 0;
    qreal widest = 0;
    qreal height = 0;
    int lines = 0;
    int count = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const QSizeF size = measure(i, width);
        if (count > 0 && lineWidth + size.width() + m_spacing > width) {
            widest = std::max(widest, lineWidth);
            height += lineHeight + (lines > 0 ? m_runSpacing : 0);
            ++lines;
            lineWidth = 0;
            lineHeight = 0;
            count = 0;
        }
        lineWidth += size.width() + (count > 0 ? m_spacing : 0);
        lineHeight = std::max(lineHeight, size.height());
        ++count;
    }
    if (count > 0) {
        widest = std::max(widest, lineWidth);
        height += lineHeight + (lines > 0 ? m_runSpacing : 0);
    }
    return QSizeF(std::min(widest, width), height);
}

qreal ExtendedRenderWrap::minIntrinsicWidth() const {
    qreal widest = 0;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty()) widest = std::max(widest, qreal(item->minimumSize().width()));
    }
    return widest;
}

qreal ExtendedRenderWrap::maxIntrinsicWidth() const {
    qreal sum = 0;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty()) sum += item->sizeHint().width();
    }
    return sum;
}

int ExtendedRenderWrap::heightForWidth(int width) const {
    // Works on a copy, since a parent layout may ask about widths that are never used.
    std::vector<LimitWrapParentData> data = m_parentData;
    return int(std::ceil(compute(width, data).size.height()));
}

QSize ExtendedRenderWrap::sizeHint() const {
    const int width = int(std::ceil(maxIntrinsicWidth()));
    return QSize(width, heightForWidth(std::max(width, 1)));
}

// Wide enough for the widest single child, so the layout can shrink to one child per line. The
// height is left at 0 because it depends on the width and comes from heightForWidth().
QSize ExtendedRenderWrap::minimumSize() const {
    return QSize(int(std::ceil(minIntrinsicWidth())), 0);
}

void ExtendedRenderWrap::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // The layout that counts: it updates the parent data and lines for the width really given.
    const Layout layout = performLayout(rect.width());
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF& box = layout.rects.at(i);
        const QRect target(rect.topLeft() + box.topLeft().toPoint(), box.size().toSize());
        // Widgets are placed as computed: a widget item would pull them into the layout's box.
        if (QWidget* widget = m_items.at(i)->widget()) {
            widget->setGeometry(target);
        } else {
            m_items.at(i)->setGeometry(target);
        }
    }
}
