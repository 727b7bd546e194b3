/*
 * Renders blurred rounded-box pictures, caches them, and keeps a sibling widget painting one
 * behind its box. paint() picks between a stretched nine-patch and a picture of the exact size;
 * both come from picture(), which calls makePicture() only on a cache miss. On the widget side,
 * the constructor stores a link to the shadow on the box and installs an event filter, and
 * follow() then copies the box's geometry, parent, stacking and visibility on each relevant event.
 * detach() and the destructor undo the link, so of() finds at most one current shadow per box.
 */
#include "base_widgets/drop_shadow.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <qdrawutil.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

// Dynamic property on the box that links it to its shadow: set by the constructor, read by of(),
// cleared by detach() and the destructor.
const char* const kShadowProperty = "_lumora_drop_shadow";

// Holds every input that changes the pixels. The spec's offset is left out because it only moves
// the picture. A new input to makePicture() must be added here, to the comparison and to qHash(),
// or different shadows would share one entry.
struct PictureKey {
    int width;
    int height;
    qreal blur;
    qreal corner;
    QRgb color;
    qreal dpr;
    bool operator==(const PictureKey& o) const {
        return std::tie(width, height, blur, corner, color, dpr) ==
               std::tie(o.width, o.height, o.blur, o.corner, o.color, o.dpr);
    }
};

size_t qHash(const PictureKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.width, key.height, key.blur, key.corner, key.color, key.dpr);
}

QHash<PictureKey, QPixmap>& pictures() {
    static QHash<PictureKey, QPixmap> cache;
    return cache;
}

// One box-blur pass over a line of `count` values `stride` apart (a running sum).
void boxBlurLine(uchar* line, int count, int stride, int radius, std::vector<int>& scratch) {
    scratch.resize(count);
    for (int i = 0; i < count; ++i) scratch[i] = line[i * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? scratch[i] : 0;
    for (int i = 0; i < count; ++i) {
        line[i * stride] = uchar((sum + width / 2) / width);
        const int out = i - radius;
        const int in = i + radius + 1;
        if (out >= 0) sum -= scratch[out];
        if (in < count) sum += scratch[in];
    }
}

// Three box passes each way come close to a gaussian of sigma ≈ radius.
void blurAlpha(QImage& alpha, int radius) {
    // The radius rounds to 0 when blurRadius * dpr is below 1.5, and the shape then keeps its
    // sharp edge.
    if (radius <= 0) return;
    std::vector<int> scratch;
    const int w = alpha.width();
    const int h = alpha.height();
    // Steps between rows go by bytesPerLine(), not by the width, because scan lines may be padded.
    const int bpl = int(alpha.bytesPerLine());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxBlurLine(alpha.scanLine(y), w, 1, radius, scratch);
        for (int x = 0; x < w; ++x) boxBlurLine(alpha.bits() + x, h, bpl, radius, scratch);
    }
}

QPixmap makePicture(const QSize& boxSize, const DropShadow::Spec& spec, qreal dpr) {
    const int extent = DropShadow::extent(spec.blurRadius);
    const QSize logical = boxSize + QSize(2 * extent, 2 * extent);
    // Rounded up so that a fractional scale does not cut the last pixel: 61 logical pixels at 1.25
    // are 76.25 and get 77.
    const QSize device(qCeil(logical.width() * dpr), qCeil(logical.height() * dpr));
    // The shape in alpha, blurred, then coloured.
    QImage alpha(device, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        // The block ends this painter before the blur touches the image's pixels.
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        QPainterPath path;
        path.addRoundedRect(QRectF(extent, extent, boxSize.width(), boxSize.height()),
                            spec.cornerRadius, spec.cornerRadius);
        painter.fillPath(path, Qt::black);
    }
    // The effect's blur radius is how far the shadow reaches; a gaussian fades out by 3 sigma.
    blurAlpha(alpha, qRound(spec.blurRadius * dpr / 3.0));
    QImage coloured(device, QImage::Format_ARGB32_Premultiplied);
    coloured.fill(Qt::transparent);
    {
        QPainter painter(&coloured);
        painter.drawImage(0, 0, alpha);
        // SourceIn keeps the fill only as far as the blurred alpha covers it, so the colour's own
        // alpha is scaled too: alpha 64 stays 64 at full coverage and fades to 0 outside.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(coloured.rect(), spec.color);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(coloured));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// The inset from the box's edge past which the shadow is flat: corner plus blur.
int cornerInset(const DropShadow::Spec& spec) {
    // The blur softens the edge inwards as well as outwards, so its reach is added to the corner:
    // radius 8 with blur 10 gives 18.
    return qCeil(spec.cornerRadius) + DropShadow::extent(spec.blurRadius);
}

}  // namespace

int DropShadow::extent(qreal blurRadius) {
    return qMax(0, qCeil(blurRadius));
}

QPixmap DropShadow::picture(const QSize& boxSize, const Spec& spec, qreal devicePixelRatio) {
    const PictureKey key{boxSize.width(),   boxSize.height(),  spec.blurRadius,
                         spec.cornerRadius, spec.color.rgba(), devicePixelRatio};
    auto& cache = pictures();
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    const QPixmap made = makePicture(boxSize, spec, devicePixelRatio);
    cache.insert(key, made);
    return made;
}

QPixmap DropShadow::ninePatch(const Spec& spec, qreal devicePixelRatio) {
    // Two corners plus one flat pixel between them to stretch: an inset of 18 gives a side of 37.
    const int side = 2 * cornerInset(spec) + 1;
    return picture(QSize(side, side), spec, devicePixelRatio);
}

int DropShadow::pictureCount() {
    return int(pictures().size());
}

void DropShadow::paint(QPainter* painter, const QRect& box, const Spec& spec) {
    if (box.isEmpty() || spec.color.alpha() == 0) return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const int extent = DropShadow::extent(spec.blurRadius);
    const QRect shadowBox = box.translated(spec.offset.toPoint());
    const QRect target = shadowBox.adjusted(-extent, -extent, extent, extent);
    const int inset = cornerInset(spec);
    // Below this size the fixed corners of the patch would leave no middle part to stretch.
    if (box.width() < 2 * inset + 1 || box.height() < 2 * inset + 1) {
        // Too small for the nine-patch: a picture of this size.
        painter->drawPixmap(target, picture(box.size(), spec, dpr));
        return;
    }
    const QPixmap patch = ninePatch(spec, dpr);
    const int margin = extent + inset;
    // Source margins count the patch's device pixels, target margins logical ones. With blur 10,
    // inset 18 and a ratio of 2, the margin is 28 and the source 56, in a patch of 2 * 57 = 114
    // pixels.
    const int source = qRound(margin * dpr);
    qDrawBorderPixmap(painter, target, QMargins(margin, margin, margin, margin), patch,
                      QRect(QPoint(0, 0), patch.size()), QMargins(source, source, source, source));
}

DropShadow* DropShadow::attach(QWidget* target, const Spec& spec) {
    if (!target) return nullptr;
    if (DropShadow* existing = of(target)) {
        if (existing->m_spec == spec) return existing;
        detach(target);
    }
    return new DropShadow(target, spec);
}

DropShadow* DropShadow::of(const QWidget* target) {
    if (!target) return nullptr;
    // Held as a guarded pointer: a shadow deleted on its own leaves no dangling address.
    const auto held = target->property(kShadowProperty).value<QPointer<QObject>>();
    return qobject_cast<DropShadow*>(held.data());
}

void DropShadow::detach(QWidget* target) {
    DropShadow* shadow = of(target);
    if (!shadow) return;
    target->removeEventFilter(shadow);
    target->setProperty(kShadowProperty, QVariant());
    // The old shadow lives on until its deferred deletion. Without a target it ignores further
    // events, and its destructor cannot touch the link of a successor made by attach().
    shadow->m_target = nullptr;
    shadow->hide();
    shadow->deleteLater();
}

DropShadow::~DropShadow() {
    // The box may outlive its shadow (siblings go in stacking order): it forgets it.
    if (QWidget* target = m_target; target && of(target) == this) {
        target->setProperty(kShadowProperty, QVariant());
    }
}

DropShadow::DropShadow(QWidget* target, const Spec& spec)
    : QWidget(target->parentWidget()), m_target(target), m_spec(spec) {
    setObjectName(QStringLiteral("dropShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->setProperty(kShadowProperty, QVariant::fromValue(QPointer<QObject>(this)));
    target->installEventFilter(this);
    // A shadow whose box is gone goes too.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void DropShadow::follow() {
    QWidget* target = m_target;
    if (!target) return;
    QWidget* host = target->parentWidget();
    if (!host) {
        hide();
        return;
    }
    // Must come before stackUnder(), which works between siblings only. setParent() also hides the
    // widget, which setVisible() below makes good.
    if (parentWidget() != host) setParent(host);
    const int reach = extent(m_spec.blurRadius);
    const QRect box = target->geometry();
    setGeometry(box.translated(m_spec.offset.toPoint()).adjusted(-reach, -reach, reach, reach));
    stackUnder(target);
    // isHidden() ignores hidden ancestors, unlike isVisible(). A box in a window not yet shown
    // thus has its shadow ready to appear along with it.
    setVisible(!target->isHidden());
}

bool DropShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::ParentChange:
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DropShadow::paintEvent(QPaintEvent*) {
    if (!m_target) return;
    QPainter painter(this);
    const int reach = extent(m_spec.blurRadius);
    // Painted in this widget's frame, where the offset is already applied.
    Spec unshifted = m_spec;
    // The widget already sits at the offset, so applying it again would shift the shadow twice and
    // clip it.
    unshifted.offset = {};
    paint(&painter, QRect(QPoint(reach, reach), m_target->size()), unshifted);
}
