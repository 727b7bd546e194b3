/*
 * Shows a user or group picture with rounded corners, an optional status dot and a full-size
 * viewer on a tap. loadPicture picks the source from the face URL and options and ends in a local
 * asset, a downloaded picture or the placeholder. The dot is a separate widget on the avatar's
 * parent, since it overhangs the avatar's box and would be clipped inside it. kuiBuild settles the
 * dot's colour, and updateDot then keeps its place and visibility in step with every move, resize,
 * show, hide and change of parent.
 */
#include "ui/widgets/avatar.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/normalize_media_url.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/image_screen.h"

#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The overhanging online-status dot: drawn on the avatar's parent, never takes the pointer.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("avatarStatusDot"));
        resize(Avatar::kStatusDotSize, Avatar::kStatusDotSize);
    }
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        Avatar::paintStatusDot(painter, QRectF(rect()), fill);
    }
};

}  // namespace

QPainterPath BorderRadius::path(const QRectF& box) const {
    // Radii that do not fit shrink by one common factor, as rounded rectangles do everywhere.
    qreal factor = 1.0;
    // Lowers the shared factor when two radii on one side need more than its length. In a 40 by 40
    // box with all radii 30, each side asks for 60, so the factor is 40 / 60 and each radius
    // becomes 20, a full circle.
    const auto fit = [&factor](qreal side, qreal a, qreal b) {
        if (a + b > side && a + b > 0) factor = qMin(factor, side / (a + b));
    };
    fit(box.width(), topLeft, topRight);
    fit(box.width(), bottomLeft, bottomRight);
    fit(box.height(), topLeft, bottomLeft);
    fit(box.height(), topRight, bottomRight);
    const qreal tl = qMax<qreal>(0, topLeft * factor);
    const qreal tr = qMax<qreal>(0, topRight * factor);
    const qreal br = qMax<qreal>(0, bottomRight * factor);
    const qreal bl = qMax<qreal>(0, bottomLeft * factor);

    QPainterPath path;
    // Runs clockwise from the top left; arcTo counts angles counter-clockwise, hence the sweeps of
    // -90. With a radius of 0 the straight edges meet in a square corner.
    path.moveTo(box.left() + tl, box.top());
    path.lineTo(box.right() - tr, box.top());
    path.arcTo(QRectF(box.right() - 2 * tr, box.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(box.right(), box.bottom() - br);
    path.arcTo(QRectF(box.right() - 2 * br, box.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(box.left() + bl, box.bottom());
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(box.left(), box.top() + tl);
    path.arcTo(QRectF(box.left(), box.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

Avatar::Avatar(const QString& faceUrl, const Options& options, QWidget* parent)
    : KIMUIKitStatelessWidget(parent), m_faceUrl(faceUrl), m_options(options) {
    setObjectName(QStringLiteral("avatar"));
    setAttribute(Qt::WA_NoSystemBackground);
    loadPicture();
}

Avatar::~Avatar() {
    // The dot is a child of the avatar's parent, so Qt would not delete it together with the
    // avatar and it would stay on screen.
    delete m_dot.data();
}

void Avatar::setFaceUrl(const QString& faceUrl) {
    // Setting the same URL again does nothing, so it does not retry a picture that failed to load.
    if (faceUrl == m_faceUrl) return;
    m_faceUrl = faceUrl;
    loadPicture();
}

void Avatar::setOnlineStatus(const std::optional<UserStatus>& status) {
    m_options.onlineStatus = status;
    // Before the first build the status is only stored; kuiBuild reads it from m_options when it
    // runs.
    if (isBuilt()) kimBuild();
}

void Avatar::setOptions(const Options& options) {
    // Only these two options affect which picture is shown. A new corner radius or status needs
    // just a rebuild and a repaint, without loading again.
    const bool pictureChanged =
        options.isFromLocalAsset != m_options.isFromLocalAsset || options.type != m_options.type;
    m_options = options;
    if (pictureChanged) loadPicture();
    if (isBuilt()) kimBuild();
    update();
}

QString Avatar::fallbackAsset(int type) {
    // Every type other than 1 gets the group picture.
    return type == 1 ? QStringLiteral(":/images/default_c2c_head.svg")
                     : QStringLiteral(":/images/default_group_head.svg");
}

QPixmap Avatar::fallbackPixmap(int type, const QSize& size) {
    const QSize wanted = size.isValid() && !size.isEmpty() ? size : QSize(100, 100);
    return QIcon(fallbackAsset(type)).pixmap(wanted);
}

bool Avatar::hasStatusDot(const std::optional<UserStatus>& status) {
    return status && status->statusType != 0;
}

QColor Avatar::statusDotColor(const UserStatus& status, const KUITheme& theme) {
    const auto& colour = status.statusType == 1 ? theme.conversationItemOnlineStatusBgColor
                                                : theme.conversationItemOfflineStatusBgColor;
    return colour.value_or(status.statusType == 1 ? QColor(KUIColors::kOnlineGreen)
                                                  : QColor(KUIColors::kMidGrey));
}

ImageSource Avatar::getImageProvider() const {
    // The empty URL is tested first, as in loadPicture, so it gives the placeholder even when
    // isFromLocalAsset is set.
    if (m_faceUrl.isEmpty()) return ImageSource::asset(fallbackAsset(m_options.type));
    if (m_options.isFromLocalAsset) return ImageSource::asset(m_faceUrl);
    return ImageSource::network(normalizeMediaUrl(m_faceUrl));
}

// Each call takes a new generation number, which makes answers to earlier requests void. If the
// URL changes from A to B while A is loading, A's callback holds 1, m_generation is 2, and the
// late picture is dropped. The old picture is cleared at once, so nothing is drawn while the new
// one loads.
void Avatar::loadPicture() {
    const quint64 generation = ++m_generation;
    m_picture = QPixmap();
    if (m_faceUrl.isEmpty()) {
        m_state = PictureState::Fallback;
        m_picture = fallbackPixmap(m_options.type, QSize(100, 100));
        update();
        return;
    }
    if (m_options.isFromLocalAsset) {
        m_state = PictureState::Asset;
        const ImageSource source = ImageSource::asset(m_faceUrl);
        m_picture = QPixmap(source.assetPath());
        // When the file does not load directly as a pixmap, QIcon gets a second try and renders it
        // at 100 by 100.
        if (m_picture.isNull()) m_picture = QIcon(source.assetPath()).pixmap(QSize(100, 100));
        update();
        return;
    }
    m_state = PictureState::Loading;
    const std::optional<QUrl> url = remoteMediaUrl(m_faceUrl);
    if (!url) {
        // Local paths and foreign schemes in a face URL are never read.
        m_state = PictureState::Fallback;
        m_picture = fallbackPixmap(m_options.type, QSize(100, 100));
        update();
        return;
    }
    ImageCache::instance().load(*url, ImageCache::kAvatarDecodeWidth, this,
                                [this, generation](const QPixmap& pixmap) {
                                    if (generation != m_generation) return;
                                    // A null pixmap means the load failed, and the placeholder
                                    // takes its place.
                                    if (pixmap.isNull()) {
                                        m_state = PictureState::Fallback;
                                        m_picture = fallbackPixmap(m_options.type, QSize(100, 100));
                                    } else {
                                        m_state = PictureState::Network;
                                        m_picture = pixmap;
                                    }
                                    update();
                                });
}

void Avatar::kuiBuild(const KUIKitBuildValue& value) {
    // An invalid colour stands for "no dot"; updateDot and paintEvent test only that.
    m_dotColor = hasStatusDot(m_options.onlineStatus)
                     ? statusDotColor(*m_options.onlineStatus, value.theme)
                     : QColor();
    updateDot();
}

void Avatar::paintPicture(QPainter& painter, const QRectF& box, const QPixmap& picture,
                          const BorderRadius& radius) {
    // Also guards the divisions below, which need a picture and a box with a real size.
    if (picture.isNull() || box.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipPath(radius.path(box), Qt::IntersectClip);
    // Cover the box: scale to the larger ratio and cut the overflow evenly on both sides.
    const QSizeF source = picture.deviceIndependentSize();
    // A 200 by 100 picture in a 40 by 40 box gives ratios of 0.2 and 0.4. The larger one wins, so
    // 100 by 100 of the picture is shown, starting at x = 50, and 50 is cut off on each side.
    const qreal scale = qMax(box.width() / source.width(), box.height() / source.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF sourceRect((source.width() - shown.width()) / 2,
                            (source.height() - shown.height()) / 2, shown.width(), shown.height());
    const qreal dpr = picture.devicePixelRatio();
    // drawPixmap expects the source rectangle in real pixels while the sizes above are logical, so
    // it is scaled by the picture's own ratio.
    painter.drawPixmap(box, picture, QRectF(sourceRect.topLeft() * dpr, sourceRect.size() * dpr));
    painter.restore();
}

// Puts the dot at the bottom right corner, reaching kStatusDotOverhang beyond the box on both
// axes.
QRectF Avatar::statusDotRect(const QRectF& box) {
    return QRectF(box.right() + kStatusDotOverhang - kStatusDotSize,
                  box.bottom() + kStatusDotOverhang - kStatusDotSize, kStatusDotSize,
                  kStatusDotSize);
}

void Avatar::paintStatusDot(QPainter& painter, const QRectF& box, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A full white disc is drawn first and the coloured one is inset over it, which leaves a white
    // ring kStatusDotBorder wide.
    painter.setBrush(Qt::white);
    painter.drawEllipse(box);
    painter.setBrush(fill);
    painter.drawEllipse(
        box.adjusted(kStatusDotBorder, kStatusDotBorder, -kStatusDotBorder, -kStatusDotBorder));
    painter.restore();
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPicture(painter, QRectF(rect()), m_picture,
                 m_options.borderRadius.value_or(BorderRadius{}));
    // Without a parent to draw on, the dot stays inside the avatar's own box.
    if (!parentWidget() && m_dotColor.isValid()) {
        const QRectF dot(width() - kStatusDotSize, height() - kStatusDotSize, kStatusDotSize,
                         kStatusDotSize);
        paintStatusDot(painter, dot, m_dotColor);
    }
}

void Avatar::updateDot() {
    QWidget* host = parentWidget();
    // Inside show and hide events isVisible() already has the new value, so the dot follows the
    // avatar in both directions.
    const bool wanted = host && m_dotColor.isValid() && isVisible();
    if (!wanted) {
        if (m_dot) m_dot->hide();
        return;
    }
    auto* dot = static_cast<StatusDot*>(m_dot.data());
    // After a change of parent the old dot still sits on the former host, so it is deleted and a
    // new one is made on the current host.
    if (!dot || dot->parentWidget() != host) {
        delete m_dot.data();
        dot = new StatusDot(host);
        m_dot = dot;
    }
    dot->fill = m_dotColor;
    // geometry() is in the parent's coordinates, which are also the dot's, as the two are
    // siblings.
    dot->setGeometry(statusDotRect(QRectF(geometry())).toAlignedRect());
    dot->show();
    // Puts the dot above its siblings; otherwise the avatar or a neighbour could cover it.
    dot->raise();
    dot->update();
}

void Avatar::mousePressEvent(QMouseEvent* event) {
    // The press is taken only when a tap should open the viewer. Otherwise QWidget ignores the
    // event and it goes on to the parent, so a row holding the avatar still gets its tap.
    m_pressed = event->button() == Qt::LeftButton && m_options.isShowBigWhenClick;
    if (m_pressed) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void Avatar::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = m_pressed && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
    // Reset before either exit, so a release outside the avatar leaves no pressed state behind.
    m_pressed = false;
    if (!tap) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    openViewer();
}

void Avatar::openViewer() {
    Q_EMIT clicked();
    // The picture flies out of the avatar as it is drawn here (clipped to its corners).
    QPixmap shown(size() * devicePixelRatioF());
    // Set before painting, so the painter works in logical units: at a ratio of 2, a 40 by 40
    // avatar fills 80 by 80 pixels.
    shown.setDevicePixelRatio(devicePixelRatioF());
    // A new QPixmap has undefined content, and the area outside the rounded corners is not
    // painted.
    shown.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed on.
        QPainter painter(&shown);
        paintPicture(painter, QRectF(QPointF(), QSizeF(size())), m_picture,
                     m_options.borderRadius.value_or(BorderRadius{}));
    }
    // The start rectangle is in the coordinates of the window, not of the avatar's parent.
    const QRectF from(mapTo(window(), QPoint(0, 0)), QSizeF(size()));
    ImageScreen::open(this, getImageProvider(), m_faceUrl, {}, HeroWidget::Source{from, shown});
}

void Avatar::changeEvent(QEvent* event) {
    // Qt sends this event once the new parent is set, so updateDot already sees the new host.
    if (event->type() == QEvent::ParentChange) updateDot();
    QWidget::changeEvent(event);
}

void Avatar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    updateDot();
}

void Avatar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateDot();
}

void Avatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateDot();
}

void Avatar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateDot();
}
