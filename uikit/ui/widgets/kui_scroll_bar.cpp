/*
 * Draws a slim scroll bar with plain fills, unless the application's style reports transient bars,
 * in which case width and painting go back to that style. One shared proxy style works out the
 * geometry, and painting, hit testing and handleRect() read the same rectangles from it, so the
 * handle seen is the handle grabbed. The transient hint is passed on to the application's style,
 * where a second proxy answers yes on the phone form. Each bar caches that answer through
 * followStyle(), and its size hint, painting and style width depend on the cached flag, so it has
 * to be refreshed whenever the application's style changes.
 */
#include "ui/widgets/kui_scroll_bar.h"

#include "ui/utils/kui_kit_screen_utils.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

// In 8-bit channels, as the bar's pixels hold them.
QColor mixed(const QColor& a, const QColor& b, double t) {
    // Rounds to the nearest step: from 255 towards 153 at 0.45 gives 209.1, so 209; at 0.75 it
    // gives 178.5, so 179.
    const auto channel = [t](int x, int y) {
        return static_cast<int>(std::lround(x + (y - x) * t));
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

// The geometry the bar's mouse handling reads: the whole bar is the groove (no arrow buttons),
// the handle at least kMinHandleLength long.
class KUIScrollBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_ScrollBarExtent) {
            // A fading bar is the style's own, at the style's width.
            const auto* bar = qobject_cast<const KUIScrollBar*>(widget);
            if (bar && bar->fades()) return QProxyStyle::pixelMetric(metric, option, widget);
            return KUIScrollBar::kWidth;
        }
        if (metric == PM_ScrollBarSliderMin) return KUIScrollBar::kMinHandleLength;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // Without slider data there is no range or page to compute from, so the base style
        // answers.
        if (control != CC_ScrollBar || bar == nullptr)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = bar->rect;
        const bool vertical = bar->orientation == Qt::Vertical;
        const int length = vertical ? r.height() : r.width();
        const int range = bar->maximum - bar->minimum;
        int handle = length;
        if (range > 0) {
            // The handle takes the page's share of the whole content. With length 200, range 800
            // and page 200 it is 200 * 200 / 1000 = 40. The 64-bit page keeps the product and the
            // sum from overflowing int on very long content, and its minimum of 1 keeps the
            // divisor positive.
            const qint64 page = std::max(1, bar->pageStep);
            handle = static_cast<int>(qint64(length) * page / (range + page));
            // With range 9800 the share would be 4, so it is raised to 24. On a bar shorter than
            // 24 the lower bound drops to the bar's length, because std::clamp needs its lower
            // bound not to exceed the upper.
            handle = std::clamp(handle, std::min(length, KUIScrollBar::kMinHandleLength), length);
        }
        // The handle travels only over the length it leaves free: with length 200 and handle 40,
        // position 400 of 0 to 800 starts it at 80. With nothing to scroll the handle fills the
        // bar and starts at 0.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                  length - handle, bar->upsideDown);
        auto along = [&](int from, int size) {
            return vertical ? QRect(r.left(), r.top() + from, r.width(), size)
                            : QRect(r.left() + from, r.top(), size, r.height());
        };
        switch (sub) {
            case SC_ScrollBarSlider:
                return along(start, handle);
            case SC_ScrollBarSubPage:
                return along(0, start);
            case SC_ScrollBarAddPage:
                // The page areas and the handle tile the groove without gaps: 0 to 80, 80 to 120
                // and 120 to 200 in the same example.
                return along(start + handle, length - start - handle);
            case SC_ScrollBarGroove:
                return r;
            default:
                return {};  // no arrow buttons, no first/last buttons
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& pos, const QWidget* widget) const override {
        if (control != CC_ScrollBar)
            return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
        for (const SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
            if (subControlRect(control, option, sub, widget).contains(pos)) return sub;
        return SC_None;
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Transient or not as the application's style says, like every other bar.
        if (hint == SH_ScrollBar_Transient)
            return QApplication::style()->styleHint(hint, option, widget, data);
        // A click on the track pages towards it; no context menu of scroll actions.
        if (hint == SH_ScrollBar_ContextMenu) return 0;
        if (hint == SH_ScrollBar_LeftClickAbsolutePosition) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The application's own style, but with overlay (transient) scroll bars on the phone form.
class OverlayScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // The form factor is asked on each query, so the answer can change without installing the
        // style again.
        if (hint == SH_ScrollBar_Transient && KUIScrollBar::overlays()) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QStyle* sharedScrollBarStyle() {
    // One for the application; it follows the application's style for everything else.
    static auto* style = new KUIScrollBarStyle;
    // QWidget::setStyle does not take ownership, so this one object stays alive for the bars that
    // share it. It must hold no state of a single bar.
    return style;
}

}  // namespace

KUIScrollBar::Colours KUIScrollBar::coloursFor(const KUITheme& theme, const QColor& ground) {
    const QColor weak = theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99));
    Colours colours;
    const QColor base = ground.isValid() ? ground.toRgb() : QColor(Qt::white);
    // Rebuilt from the three channels to drop any alpha: the track has to cover its pixels fully
    // while the bar is marked as painting opaquely.
    colours.track = QColor(base.red(), base.green(), base.blue());
    colours.handle = mixed(colours.track, weak, 0.45);
    colours.handleActive = mixed(colours.track, weak, 0.75);
    return colours;
}

bool KUIScrollBar::overlays() {
    return KUIKitScreenUtils::storedFormFactor() == DeviceType::Mobile;
}

void KUIScrollBar::installOverlayStyle() {
    // Without a widgets application there is no style to wrap.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QStyle* current = QApplication::style();
    if (dynamic_cast<OverlayScrollBarStyle*>(current)) return;
    // The proxy takes ownership of its base, so it gets a new instance made from the current
    // style's name. A name the factory does not know leaves the application's style as it was.
    QStyle* base = QStyleFactory::create(current->name());
    if (!base) return;
    QApplication::setStyle(new OverlayScrollBarStyle(base));
    // Bars with a style of their own hear nothing of the application's new one.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* bar = qobject_cast<KUIScrollBar*>(widget)) bar->followStyle();
    }
}

KUIScrollBar::KUIScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setObjectName(QStringLiteral("kuiScrollBar"));
    setStyle(sharedScrollBarStyle());
    // Matches the initial flags (no overlay, no fading); followStyle() below corrects it if the
    // style's bars are transient.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    setColours(coloursFor(KUITheme::defaultTheme(), QColor(Qt::white)));
    followStyle();
}

void KUIScrollBar::setOverlay(bool overlay) {
    // Runs even when the overlay flag stays the same, so that m_fades is current before the opaque
    // attribute is worked out from both.
    followStyle();
    if (overlay == m_overlay) return;
    m_overlay = overlay;
    // Over the content the content shows through beside the handle.
    setAttribute(Qt::WA_OpaquePaintEvent, !overlay && !m_fades);
    update();
}

void KUIScrollBar::followStyle() {
    const bool fades = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) != 0;
    if (fades == m_fades) return;
    // Stored before the style change is handled and the geometry updated, since the size hint and
    // the style's extent read it through fades().
    m_fades = fades;
    setAttribute(Qt::WA_OpaquePaintEvent, !m_overlay && !m_fades);
    // A style change is what makes the bar read the hint again.
    QEvent change(QEvent::StyleChange);
    QScrollBar::event(&change);
    updateGeometry();
    update();
}

bool KUIScrollBar::event(QEvent* event) {
    // Catches up a bar created before the form factor was decided, before it is first painted.
    if (event->type() == QEvent::Show) followStyle();
    return QScrollBar::event(event);
}

void KUIScrollBar::setColours(const Colours& colours) {
    m_colours = colours;
    update();
}

QRect KUIScrollBar::handleRect() const {
    QStyleOptionSlider option;
    // Fills in the current range, page step and slider position, so the result follows a drag.
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

QSize KUIScrollBar::sizeHint() const {
    if (m_fades) return QScrollBar::sizeHint();
    return orientation() == Qt::Vertical ? QSize(kWidth, 2 * kMinHandleLength)
                                         : QSize(2 * kMinHandleLength, kWidth);
}

void KUIScrollBar::paintEvent(QPaintEvent* event) {
    if (m_fades) {
        QScrollBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Opaque solid fills only: each is one plain memory fill.
    if (!m_overlay) painter.fillRect(rect(), m_colours.track);
    // With nothing to scroll only the track, if there is one, is drawn.
    if (maximum() <= minimum()) return;
    const QRect box = handleRect();
    const bool vertical = orientation() == Qt::Vertical;
    // (8 - 6) / 2 leaves one pixel on either side of the handle; one more is taken off at each
    // end, so a 40 pixel box gives a handle 38 long.
    const int inset = (kWidth - kHandleWidth) / 2;
    const QRect handle =
        vertical ? box.adjusted(inset, 1, -inset, -1) : box.adjusted(1, inset, -1, -inset);
    // The drag is tested as well as the hover, so the active colour stays when the pointer leaves
    // the bar with the handle held.
    const QColor colour = isSliderDown() || m_hovered ? m_colours.handleActive : m_colours.handle;
    // Straight middle as a fill; the round ends are two small antialiased discs.
    const int radius = kHandleWidth / 2;
    if (vertical) {
        painter.fillRect(handle.adjusted(0, radius, 0, -radius), colour);
    } else {
        painter.fillRect(handle.adjusted(radius, 0, -radius, 0), colour);
    }
    // Switched on only after the straight fill, so that just the two caps take the slower path.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QSizeF cap(kHandleWidth, kHandleWidth);
    if (vertical) {
        painter.drawEllipse(QRectF(QPointF(handle.left(), handle.top()), cap));
        // QRect::bottom() is the last row inside, hence the + 1. A handle with top 1 and height 38
        // has bottom 38, so the disc starts at 33 and ends flush at 39.
        painter.drawEllipse(
            QRectF(QPointF(handle.left(), handle.bottom() + 1 - kHandleWidth), cap));
    } else {
        painter.drawEllipse(QRectF(QPointF(handle.left(), handle.top()), cap));
        painter.drawEllipse(QRectF(QPointF(handle.right() + 1 - kHandleWidth, handle.top()), cap));
    }
}

void KUIScrollBar::enterEvent(QEnterEvent* event) {
    // Set for the whole bar, so hovering over the track also highlights the handle.
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void KUIScrollBar::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}
