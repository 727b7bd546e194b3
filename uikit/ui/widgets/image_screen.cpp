/*
 * Runs a picture viewer laid over a window, from loading to self-deletion. The constructor builds
 * the children and starts loadPicture, which ends in showPicture or showFailure, either at once or
 * when a reply or decoding finishes. Showing a picture puts a gesture view into the hero, and the
 * fit scale computed there feeds both the zoom limits and the double click. The ways to leave meet
 * in close(), which plays the return flight if a source rectangle is known, then emits closed()
 * and schedules deletion. Copying and saving are coroutines that get the bytes anew, so they must
 * not touch the viewer after an await without checking that it still exists.
 */
#include "ui/widgets/image_screen.h"

#include "clock.h"
#include "theme/kui_default_colors.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/image_slide_page.h"
#include "ui/widgets/kui_kit_progress_spinner.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent>

#include <cmath>

Q_LOGGING_CATEGORY(lcImageScreen, "lumora.kit.imagescreen")

namespace {

// One chooser shared by all viewers, created on first use. While it is empty, handleSaveAs falls
// back to Qt's own file dialog.
ImageScreen::SaveFileChooser& saveFileChooser() {
    static ImageScreen::SaveFileChooser chooser;
    return chooser;
}

// A white ring that turns on black while the picture loads: a 36 px ring with a 4 px pen.
QWidget* progressRing(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("imageScreenProgress"));
    // Clicks pass through to the widgets behind, so a viewer that is still loading can be closed
    // with a click.
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, Qt::black);
    page->setPalette(palette);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ring = new KUIKitProgressSpinner(40, Qt::white, page);
    ring->setStroke(4, 2);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return page;
}

// The picture could not be loaded: a crossed-out picture in the middle.
class FailureView : public QWidget {
public:
    explicit FailureView(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("imageScreenFailure"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Everything below is placed relative to this frame, so centring it centres the whole
        // drawing. In a 100 by 100 view the frame runs from (22, 28) to (78, 72), and the stroke,
        // 6 px longer at both ends, from (16, 22) to (84, 78).
        QRectF frame(0, 0, 56, 44);
        frame.moveCenter(QRectF(rect()).center());
        painter.setPen(QPen(QColor(KUIColors::kMidGrey), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 4, 4);
        QPainterPath hill;
        hill.moveTo(frame.left() + 6, frame.bottom() - 6);
        hill.lineTo(frame.left() + 22, frame.top() + 20);
        hill.lineTo(frame.left() + 34, frame.bottom() - 14);
        hill.lineTo(frame.left() + 40, frame.bottom() - 20);
        hill.lineTo(frame.right() - 6, frame.bottom() - 6);
        painter.drawPath(hill);
        painter.drawLine(frame.topLeft() + QPointF(-6, -6), frame.bottomRight() + QPointF(6, 6));
    }
};

// The wave of white dots in a dark rounded box.
class LoadingBox : public QWidget {
public:
    static constexpr int kAnimationSize = 35;
    static constexpr int kBoxSize = 80;

    explicit LoadingBox(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("imageScreenLoading"));
        setFixedSize(kBoxSize, kBoxSize);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new StaggeredDotsWave(kAnimationSize, Qt::white, this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore:
        // 0xB2 is 178 of 255, about 70 % opaque.
        painter.setBrush(QColor::fromRgba(0xB22B2B2B));
        painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

QPushButton* iconButton(const QString& objectName, const QString& icon, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(ImageScreen::kButtonSize, ImageScreen::kButtonSize);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(ImageScreen::kButtonIconSize, ImageScreen::kButtonIconSize));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // A click must not take the keyboard focus from the viewer, whose keyPressEvent handles
    // Escape.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return button;
}

// An SVG goes through QIcon, which renders it for the requested 512 px size; other formats keep
// their own pixel size. A null result is what loadPicture takes as a failure.
QPixmap assetPixmap(const QString& path) {
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        return QIcon(path).pixmap(QSize(512, 512));
    }
    return QPixmap(path);
}

}  // namespace

// The initialisers follow the order of the member declarations, not of this list. m_slidePage must
// therefore stay declared before the hero, the progress page and the failure view, which take it
// as their parent.
ImageScreen::ImageScreen(const ImageSource& imageProvider, const QVariant& heroTag,
                         DownloadFn downloadFn, QWidget* parent)
    : KIMUIKitState(parent),
      m_source(imageProvider),
      m_heroTag(heroTag),
      m_downloadFn(std::move(downloadFn)),
      m_slidePage(new ImageSlidePage(this)),
      m_hero(new HeroWidget(nullptr, heroTag, m_slidePage, m_slidePage)),
      m_progress(progressRing(m_slidePage)),
      m_failure(new FailureView(m_slidePage)),
      m_closeButton(iconButton(QStringLiteral("imageScreenClose"),
                               QStringLiteral(":/images/close.svg"), this)),
      m_loadingBox(new LoadingBox(this)),
      m_menu(new QMenu(this)),
      m_doubleTapAnimation(new QVariantAnimation(this)),
      m_flight(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("imageScreen"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_failure->hide();
    m_loadingBox->hide();
    // The flight is drawn by the hero, over the loading and failure displays.
    m_hero->raise();

    // The page asks this handler when a drag ends, and the thresholds are kept in decideSlideEnd.
    m_slidePage->setSlideEndHandler([this](const ImageSlidePage&, const QPointF& velocity) {
        return decideSlideEnd(velocity);
    });
    connect(m_slidePage, &ImageSlidePage::closeRequested, this, &ImageScreen::close);
    connect(m_closeButton, &QPushButton::clicked, this, &ImageScreen::close);
    // Without a callback the button is never created and m_downloadButton stays null, so its users
    // have to check it.
    if (m_downloadFn) {
        m_downloadButton = iconButton(QStringLiteral("imageScreenDownload"),
                                      QStringLiteral(":/images/download.svg"), this);
        connect(m_downloadButton, &QPushButton::clicked, this, [this]() { handleDownload(); });
    }

    m_menu->setObjectName(QStringLiteral("imageScreenMenu"));
    QAction* copy = m_menu->addAction(QStringLiteral("复制"));
    copy->setObjectName(QStringLiteral("imageScreenCopy"));
    connect(copy, &QAction::triggered, this, [this]() { handleCopy(); });
    QAction* saveAs = m_menu->addAction(QStringLiteral("另存为..."));
    saveAs->setObjectName(QStringLiteral("imageScreenSaveAs"));
    connect(saveAs, &QAction::triggered, this, [this]() { handleSaveAs(); });

    m_doubleTapAnimation->setDuration(kDoubleTapMs);
    m_doubleTapAnimation->setEasingCurve(QEasingCurve::Linear);
    m_flight->setDuration(kFlightMs);
    m_flight->setEasingCurve(QEasingCurve::InOutCubic);
    // Connected once for both directions. Only the finished handler differs between opening and
    // closing, and startFlight replaces that one.
    connect(m_flight, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_hero->setFlightValue(value.toReal()); });

    if (parent) {
        // As a plain child, the viewer is not resized with its parent; eventFilter copies the
        // parent's new size.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Geometry comes before loading, because an asset is shown from inside loadPicture and
    // showPicture computes the fit scale from the current size. A hidden widget gets its resize
    // event only when it is shown, so the children are laid out by hand here.
    layoutChildren();
    loadPicture();
}

ImageScreen::~ImageScreen() = default;

// The window owns the viewer, which also deletes itself after closing, so a caller that keeps the
// pointer should guard it. Returns null without a context. The flight starts last, once the viewer
// has its size, its source and, for an asset, its picture.
ImageScreen* ImageScreen::open(QWidget* context, const ImageSource& imageProvider,
                               const QVariant& heroTag, DownloadFn downloadFn,
                               std::optional<HeroWidget::Source> source) {
    if (!context) return nullptr;
    QWidget* window = context->window();
    auto* screen = new ImageScreen(imageProvider, heroTag, std::move(downloadFn), window);
    screen->m_heroSource = source;
    screen->show();
    screen->raise();
    screen->setFocus(Qt::OtherFocusReason);
    if (source) screen->startFlight(false);
    return screen;
}

// The factor by which a picture fitted inside the window must grow to cover it. A 1000 by 500
// window has ratio 2: a square picture (ratio 1) gives 2 / 1 = 2, and a 2000 by 500 one (ratio 4)
// gives the inverse of 2 / 4, again 2. Dividing the larger ratio by the smaller keeps the result
// from falling below 1. A window without height or a picture without width gives 1, and a missing
// picture height counts as 1.
qreal ImageScreen::fitScale(const QSizeF& window, const QSizeF& picture) {
    if (window.height() <= 0) return 1.0;
    const qreal w = picture.width() > 0 ? picture.width() : 0.0;
    const qreal h = picture.height() > 0 ? picture.height() : 1.0;
    const qreal windowRatio = window.width() / window.height();
    const qreal pictureRatio = w / h;
    if (pictureRatio <= 0) return 1.0;
    const qreal r = windowRatio / pictureRatio;
    return windowRatio > pictureRatio ? r : 1 / r;
}

QString ImageScreen::suggestedFileName(const ImageSource& source) {
    QString name;
    switch (source.kind) {
        case ImageSource::Kind::Network:
            // With no "/" lastIndexOf gives -1, so mid(0) keeps the whole value. "a/pic.jpg?w=40"
            // becomes "pic.jpg?w=40" here and "pic.jpg" after the cut below; "a/" leaves nothing
            // and ends as "image.png".
            name = source.value.mid(source.value.lastIndexOf(u'/') + 1);
            break;
        case ImageSource::Kind::File:
            name = QFileInfo(source.value).fileName();
            break;
        default:
            name = QStringLiteral("image.png");
            break;
    }
    const qsizetype query = name.indexOf(u'?');
    if (query >= 0) name = name.left(query);
    return name.isEmpty() ? QStringLiteral("image.png") : name;
}

void ImageScreen::setSaveFileChooser(SaveFileChooser chooser) {
    saveFileChooser() = std::move(chooser);
}

// Starts the one load of this viewer. An asset or an empty source is settled before this returns,
// a file only after its decoding on a worker thread.
void ImageScreen::loadPicture() {
    QPointer<ImageScreen> self(this);
    switch (m_source.kind) {
        case ImageSource::Kind::Network:
            ImageCache::instance().load(QUrl(m_source.value), 0, this,
                                        [this](const QPixmap& pixmap) {
                                            if (pixmap.isNull()) {
                                                showFailure();
                                            } else {
                                                showPicture(pixmap);
                                            }
                                        });
            break;
        case ImageSource::Kind::File: {
            // Photos on disk can be large: decoded off the UI thread.
            auto* watcher = new QFutureWatcher<QImage>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher]() {
                watcher->deleteLater();
                const QImage image = watcher->result();
                if (image.isNull()) {
                    showFailure();
                } else {
                    // The worker delivers a QImage because a QPixmap belongs to the GUI thread;
                    // the conversion happens here, back on it.
                    showPicture(QPixmap::fromImage(image));
                }
            });
            const QString path = m_source.value;
            // Set after connecting, so the finished signal cannot be missed even if the decoding
            // ends at once.
            watcher->setFuture(QtConcurrent::run([path]() {
                QImageReader reader(path);
                // Applies the orientation stored in the file, without which a photo taken sideways
                // would be shown sideways.
                reader.setAutoTransform(true);
                return reader.read();
            }));
            break;
        }
        case ImageSource::Kind::Asset: {
            const QPixmap pixmap = assetPixmap(m_source.assetPath());
            if (pixmap.isNull()) {
                showFailure();
            } else {
                showPicture(pixmap);
            }
            break;
        }
        case ImageSource::Kind::None:
            showFailure();
            break;
    }
}

void ImageScreen::showPicture(const QPixmap& picture) {
    m_picture = picture;
    m_pictureState = PictureState::Loaded;
    m_progress->hide();
    m_failure->hide();
    // Computed before the view is created, since the view takes its limits from gestureConfig. It
    // receives that as a callback rather than as values, so a later call returns limits for the
    // current window size.
    m_fitScale = fitScale(QSizeF(size()), QSizeF(picture.size()));
    m_doubleTapScales = {1.0, m_fitScale};
    m_image = new GesturedImage(
        picture, [this]() { return gestureConfig(); },
        [this](GesturedImage* image) { handleDoubleTap(image); }, m_slidePage);
    connect(m_image, &GesturedImage::tapped, this, &ImageScreen::close);
    // Hands the view over to the hero, which reparents it from the slide page and keeps it at its
    // own size.
    m_hero->setChild(m_image);
    m_image->show();
}

void ImageScreen::showFailure() {
    m_pictureState = PictureState::Failed;
    m_progress->hide();
    m_failure->show();
}

// The upper limits grow with the fit scale: a fit of 2 gives 4 and 5. As the fit scale is at least
// 1, the double click's target stays below maxScale.
GestureConfig ImageScreen::gestureConfig() const {
    GestureConfig config;
    config.minScale = 0.8;
    config.maxScale = 2 * m_fitScale;
    config.animationMinScale = 0.6;
    config.animationMaxScale = 2.5 * m_fitScale;
    config.initialScale = 1.0;
    config.speed = 1.0;
    config.inertialSpeed = 100.0;
    config.initialAlignment = Qt::AlignTop | Qt::AlignHCenter;
    config.hitTestOpaque = true;
    config.inPageView = false;
    return config;
}

// Animates from the present zoom to the target around the point that was pressed. With a fit scale
// of 2, a picture at 1 goes to 2, while one at 2 or at 1.3 goes back to 1.
void ImageScreen::handleDoubleTap(GesturedImage* image) {
    if (!image) return;
    const qreal from = image->gestureDetails().totalScale;
    const std::optional<QPointF> at = image->pointerDownPosition();
    // The old listener carries the previous click's point. Left connected, it would drive the view
    // together with the new one.
    if (m_doubleTapListener) disconnect(m_doubleTapListener);
    m_doubleTapAnimation->stop();
    // Exactly the first scale: any zoom the user made goes back to 1 instead.
    const qreal to = from == m_doubleTapScales.first() ? m_doubleTapScales.last() : 1.0;
    m_doubleTapAnimation->setStartValue(from);
    m_doubleTapAnimation->setEndValue(to);
    // The view can be destroyed while the animation runs; the listener then does nothing.
    QPointer<GesturedImage> target(image);
    m_doubleTapListener = connect(m_doubleTapAnimation, &QVariantAnimation::valueChanged, this,
                                  [target, at](const QVariant& value) {
                                      if (target) target->handleDoubleTap(value.toReal(), at);
                                  });
    m_doubleTapAnimation->start();
}

// Either condition is enough, and both are strict: exactly 300 and exactly 100 give false. Only
// downward movement counts, as y grows downwards: a drag to -150 released without speed gives
// false, and so does an upward fling from there.
bool ImageScreen::decideSlideEnd(const QPointF& velocity) const {
    return velocity.y() > 300 || m_slidePage->slideOffset().y() > 100;
}

// Where the picture rests in the open viewer, in the viewer's own coordinates, which the hero
// shares because it covers the same area. Before the view exists, the place is estimated from the
// tapped rectangle's proportions: 40 by 40 in an 800 by 600 window becomes 600 by 600 at (100, 0).
QRectF ImageScreen::pictureRect() const {
    if (m_image) return m_image->layoutRect();
    const QPixmap& shown = m_heroSource ? m_heroSource->pixmap : m_picture;
    if (shown.isNull()) return QRectF();
    QSizeF size = shown.deviceIndependentSize();
    if (m_heroSource) size = m_heroSource->rect.size();
    const QSizeF fitted = size.scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF box(QPointF(), fitted);
    box.moveCenter(QRectF(rect()).center());
    return box;
}

// Plays the flight in either direction, and may interrupt a running one when the viewer is closed
// while still opening.
void ImageScreen::startFlight(bool closing) {
    if (!m_heroSource) return;
    m_flight->stop();
    // Drops the handler of an earlier flight, which would otherwise run as well when this one
    // ends. The valueChanged connection that drives the hero is left in place.
    disconnect(m_flight, &QVariantAnimation::finished, this, nullptr);
    m_hero->beginFlight(*m_heroSource, pictureRect(), m_picture, closing);
    m_flight->setStartValue(closing ? 1.0 : 0.0);
    m_flight->setEndValue(closing ? 0.0 : 1.0);
    connect(m_flight, &QVariantAnimation::finished, this, [this, closing]() {
        // closed() is emitted only once the picture is back at its source, and deletion waits for
        // the event loop because this runs inside the animation's own signal.
        if (closing) {
            Q_EMIT closed();
            deleteLater();
        } else {
            m_hero->endFlight();
        }
    });
    m_flight->start();
}

void ImageScreen::close() {
    // Several inputs can ask to close, also during the closing flight. The flag lets the first one
    // through, so closed() is emitted once.
    if (m_closing) return;
    m_closing = true;
    m_slidePage->setLeaving(true);
    m_doubleTapAnimation->stop();
    if (m_heroSource) {
        // The flight's finished handler does the rest; hiding here would make the flight
        // invisible.
        startFlight(true);
        return;
    }
    hide();
    Q_EMIT closed();
    deleteLater();
}

void ImageScreen::closeEvent(QCloseEvent* event) {
    event->accept();
    // No flight back into an avatar that may be gone with its page.
    m_heroSource.reset();
    close();
}

QCoro::Task<std::optional<QByteArray>> ImageScreen::getImageBytes() {
    // Copied into the coroutine, so nothing after the await reads a member of a viewer that may
    // have been deleted meanwhile.
    const ImageSource source = m_source;
    std::optional<QByteArray> bytes;
    switch (source.kind) {
        case ImageSource::Kind::Network: {
            // Fetched again rather than taken from the picture view; only a 2xx reply counts.
            const QUrl url(source.value);
            bytes = co_await ImageCache::instance().fetchBytes(url);
            if (!bytes)
                qCDebug(lcImageScreen) << "Failed to get image bytes: no picture at the address";
            break;
        }
        case ImageSource::Kind::File:
        case ImageSource::Kind::Asset: {
            const QString path =
                source.kind == ImageSource::Kind::File ? source.value : source.assetPath();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                // An empty file gives an empty array, not nullopt; only a failed open counts as
                // having no bytes.
                bytes = file.readAll();
            } else {
                qCDebug(lcImageScreen) << "Failed to get image bytes:" << file.errorString();
            }
            break;
        }
        case ImageSource::Kind::None:
            break;
    }
    co_return bytes;
}

// Uses no member once the bytes have arrived, so the copy still completes if the viewer is closed
// while they are being fetched.
QCoro::Task<> ImageScreen::handleCopy() {
    QPointer<ImageScreen> self(this);
    const std::optional<QByteArray> bytes = co_await getImageBytes();
    if (!bytes) co_return;
    // The clipboard gets the decoded picture, so every application reads it in its own format.
    const QImage image = QImage::fromData(*bytes);
    if (image.isNull()) {
        qCDebug(lcImageScreen) << "Failed to get image bytes: not a picture";
        co_return;
    }
    QGuiApplication::clipboard()->setImage(image);
}

QCoro::Task<> ImageScreen::handleSaveAs() {
    QPointer<ImageScreen> self(this);
    const std::optional<QByteArray> bytes = co_await getImageBytes();
    // The viewer may have been closed during the fetch, and both the suggested name and the
    // dialog's parent need it.
    if (!bytes || !self) co_return;
    const QString suggested = suggestedFileName(m_source);
    const QString title = QStringLiteral("另存为");
    const SaveFileChooser& chooser = saveFileChooser();
    const QString path = chooser ? chooser(this, title, suggested)
                                 : QFileDialog::getSaveFileName(this, title, suggested);
    // The dialog runs its own event loop, so from here on only locals are used. An empty path
    // means cancelled.
    if (path.isEmpty()) co_return;
    // The bytes are written as received, without encoding them again. QSaveFile replaces the
    // target only on commit, so if opening or writing fails, commit is skipped and an existing
    // file stays as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        qCDebug(lcImageScreen) << "could not save the picture:" << file.errorString();
    }
}

QCoro::Task<> ImageScreen::handleDownload() {
    if (!m_downloadFn) co_return;
    QPointer<ImageScreen> self(this);
    // The box shows for as long as the callback's task runs and another kLoadingClearMs after it.
    setLoading(true);
    co_await m_downloadFn();
    // A download may outlast the viewer; setLoading on a deleted one would be a use of freed
    // memory.
    if (!self) co_return;
    Clock::singleShot(kLoadingClearMs, this, [this]() { setLoading(false); });
}

void ImageScreen::setLoading(bool loading) {
    // An unchanged state must not reach rebuilt(), which would reset the picture view for nothing.
    if (m_loading == loading) return;
    m_loading = loading;
    m_loadingBox->setVisible(loading);
    if (loading) m_loadingBox->raise();
    rebuilt();
}

// Common end of theme changes, resizes and loading changes: the picture view is reset. Does
// nothing until a picture has been shown.
void ImageScreen::rebuilt() {
    if (m_image) m_image->reset();
}

void ImageScreen::kuiBuild(const KUIKitBuildValue&) {
    rebuilt();
}

// The hero, progress and failure views are children of the slide page and use its coordinates; the
// buttons and the loading box belong to the viewer itself and are raised above the page. At 800 by
// 600 the buttons' top is 600 - 50 - 48 = 502, with close at x 10 and download at x 742.
void ImageScreen::layoutChildren() {
    m_slidePage->setGeometry(rect());
    m_hero->setGeometry(m_slidePage->rect());
    m_progress->setGeometry(m_slidePage->rect());
    m_failure->setGeometry(m_slidePage->rect());
    const int bottom = height() - kButtonBottomMargin - kButtonSize;
    m_closeButton->move(kButtonSideMargin, bottom);
    m_closeButton->raise();
    if (m_downloadButton) {
        m_downloadButton->move(width() - kButtonSideMargin - kButtonSize, bottom);
        m_downloadButton->raise();
    }
    m_loadingBox->move((width() - m_loadingBox->width()) / 2,
                       (height() - m_loadingBox->height()) / 2);
}

void ImageScreen::resizeEvent(QResizeEvent* event) {
    KIMUIKitState::resizeEvent(event);
    layoutChildren();
    // Before the picture is loaded there is no size to compare with. The scale is renewed ahead of
    // rebuilt(), so limits asked for during the reset already match the new window.
    if (m_pictureState == PictureState::Loaded) {
        m_fitScale = fitScale(QSizeF(size()), QSizeF(m_picture.size()));
        m_doubleTapScales = {1.0, m_fitScale};
    }
    rebuilt();
}

bool ImageScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return KIMUIKitState::eventFilter(watched, event);
}

void ImageScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    KIMUIKitState::keyPressEvent(event);
}

// Accepting the press also makes the viewer receive the matching release, on which
// mouseReleaseEvent acts.
void ImageScreen::mousePressEvent(QMouseEvent* event) {
    // Nothing under the viewer takes the pointer; presses the picture did not take end here.
    event->accept();
}

void ImageScreen::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton) {
        // popup returns at once, unlike exec, so no nested event loop runs inside this handler.
        m_menu->popup(event->globalPosition().toPoint());
    } else if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // A click on the picture area while no picture view takes it (loading, failed).
        close();
    }
}

// Left empty on purpose of transparency: together with WA_NoSystemBackground, the window below
// stays visible wherever the children paint nothing.
void ImageScreen::paintEvent(QPaintEvent*) {}
