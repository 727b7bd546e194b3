/*
 * Provides the content of the media dialog: a video with controls or a picture, placed above a
 * link that opens it in a new window. A video view is built first, then initialize() loads the
 * source and reports an error or nothing, and the first show starts playback. Player callbacks
 * drive the slider, the icon and the clock through refreshControls(). A picture view goes through
 * setPicture() for local and remote sources alike. MediaDialogContent takes over the media widget
 * and asks to be closed when a left click reaches it.
 */
#include "ui/widgets/media_dialog_view.h"

#include "deferred.h"
#include "media_backend.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/media_picture_loader.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The same grey is written as #D0D0D0 in the link's style sheet, so icon and text must be changed
// together.
constexpr QRgb kLinkColor = 0xFFD0D0D0;
// Also the size of a picture that is still loading, because sizeHint() only asks whether there is
// a picture.
constexpr QSize kFailedPictureSize(240, 160);

// Minutes and two-digit seconds: 65400 ms gives "1:05", and a full hour gives "60:00" because
// minutes are not carried into hours. A negative time shows as "0:00".
QString clockText(qint64 ms) {
    const qint64 s = qMax<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

// ---- video ---------------------------------------------------------------------------------

MediaVideoView::MediaVideoView(const QString& source, bool isLocal, const QSize& limit,
                               QWidget* parent)
    : QWidget(parent),
      m_source(source),
      m_isLocal(isLocal),
      m_side(qMax(1, qMin(limit.width(), limit.height()))),
      m_playButton(new QToolButton(this)),
      m_position(new QSlider(Qt::Horizontal, this)),
      m_time(new QLabel(this)) {
    // The view is a square with the shorter side of the limit: 800 x 600 gives 600. The side is at
    // least 1, even for an empty limit.
    setObjectName(QStringLiteral("kuiKitMediaVideo"));
    setFixedSize(m_side, m_side);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    // A media back end without decoders cannot even make a player safely: initialize() then
    // reports the failure and no dialog opens. The player plays muted without an audio device.
    if (canDecodeVideo()) {
        m_player = media::backend()->createVideoPlayer(this);
        m_video = m_player->videoWidget();
    }
    // A plain widget takes the place of a missing player surface, so the layout code below needs
    // no null checks.
    if (!m_video) m_video = new QWidget(this);
    // Clicks pass through the surface to this view, whose mouseReleaseEvent() pauses and resumes.
    m_video->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_playButton->setObjectName(QStringLiteral("kuiKitMediaPlay"));
    m_playButton->setAutoRaise(true);
    m_playButton->setIconSize(QSize(22, 22));
    m_playButton->setCursor(Qt::PointingHandCursor);
    m_position->setObjectName(QStringLiteral("kuiKitMediaPosition"));
    m_time->setObjectName(QStringLiteral("kuiKitMediaTime"));
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, Qt::white);
    m_time->setPalette(timePalette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_video, 1);
    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("kuiKitMediaControls"));
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(8, 4, 12, 6);
    row->addWidget(m_playButton);
    row->addWidget(m_position, 1);
    row->addWidget(m_time);
    column->addWidget(controls);

    connect(m_playButton, &QToolButton::clicked, this, &MediaVideoView::togglePlay);
    // The callbacks below use m_player unchecked, so none of them may be set without a player.
    if (!m_player) return;
    m_player->onPlaybackStateChanged = [this]() { refreshControls(); };
    m_player->onDurationChanged = [this]() {
        // The slider counts in milliseconds, so its value can go to setPosition() unconverted.
        m_position->setRange(0, int(m_player->duration()));
        refreshControls();
    };
    m_player->onPositionChanged = [this]() {
        // While the user drags, playback must not pull the handle away. setValue() does not emit
        // sliderMoved, so following the playback causes no seeking.
        if (!m_position->isSliderDown()) m_position->setValue(int(m_player->position()));
        refreshControls();
    };
    connect(m_position, &QSlider::sliderMoved, this,
            [this](int position) { m_player->setPosition(position); });
    refreshControls();
}

MediaVideoView::~MediaVideoView() {
    release();
}

bool MediaVideoView::canDecodeVideo() {
    media::Backend* backend = media::backend();
    return backend && backend->canDecodeVideo();
}

// Loads the source and waits for the player's first verdict; an empty result means it is ready to
// play. It replaces the player's status and error callbacks, while those set in the constructor
// stay in place.
QCoro::Task<std::optional<QString>> MediaVideoView::initialize() {
    if (!m_player) co_return QStringLiteral("no video decoder on this machine");
    Deferred<std::optional<QString>> ready(qApp);
    media::Player* player = m_player.get();
    m_player->onMediaStatusChanged = [ready, player]() {
        const media::MediaStatus status = player->mediaStatus();
        // Buffering already counts as ready, so the dialog need not wait for a full buffer. States
        // not named here leave the wait open.
        if (status == media::MediaStatus::loaded || status == media::MediaStatus::buffered ||
            status == media::MediaStatus::buffering) {
            ready.resolve(std::nullopt);
        } else if (status == media::MediaStatus::invalid) {
            const QString error = player->errorString();
            ready.resolve(error.isEmpty() ? QStringLiteral("invalid media") : error);
        }
    };
    m_player->onError = [ready, player]() {
        const QString text = player->errorString();
        ready.resolve(text.isEmpty() ? QStringLiteral("player error") : text);
    };
    // A player torn down before it answered counts as an error.
    connect(this, &QObject::destroyed, qApp,
            [ready]() { ready.resolve(QStringLiteral("player released")); });
    const QUrl url = m_isLocal ? QUrl::fromLocalFile(m_source) : QUrl(m_source);
    // The callbacks are in place before this call, so an answer that comes during it is not lost;
    // the check after it catches an error the player already holds.
    m_player->setSource(url);
    if (m_player->hasError()) ready.resolve(m_player->errorString());
    // The view may be destroyed during the wait, which is why nothing but the local result is
    // touched afterwards.
    std::optional<QString> error = co_await ready;
    co_return error;
}

// Can be called repeatedly: MediaDialogContent::release() and the destructor both come here.
// Clearing the source makes the player let go of the media, so play() has nothing to play after
// this.
void MediaVideoView::release() {
    if (!m_player) return;
    m_player->stop();
    m_player->setSource(QUrl());
}

QSize MediaVideoView::sizeHint() const {
    return QSize(m_side, m_side);
}

void MediaVideoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the view is hidden and shown; m_started keeps a video the
    // user paused from starting by itself.
    if (m_started || !m_player) return;
    m_started = true;
    m_player->play();
}

void MediaVideoView::mouseReleaseEvent(QMouseEvent* event) {
    // The player's own surface takes taps: they pause and resume, never close the dialog.
    if (event->button() == Qt::LeftButton) togglePlay();
    // An ignored release would travel up to MediaDialogContent, which answers a left click with
    // closeRequested().
    event->accept();
}

void MediaVideoView::togglePlay() {
    if (!m_player) return;
    // Anything but playing leads to play(), so the button also restarts a video that has ended.
    if (m_player->playbackState() == media::PlaybackState::playing) {
        m_player->pause();
    } else {
        m_player->play();
    }
}

// Reads everything afresh from the player, so each callback can call it without passing values. At
// 65000 of 130000 ms the label reads "1:05 / 2:10".
void MediaVideoView::refreshControls() {
    const bool playing = m_player && m_player->playbackState() == media::PlaybackState::playing;
    m_playButton->setIcon(QIcon(kuiTintedSvg(playing ? QStringLiteral(":/images/popup/pause.svg")
                                                     : QStringLiteral(":/images/popup/play.svg"),
                                             QSize(22, 22), Qt::white, 2.0)));
    const qint64 position = m_player ? m_player->position() : 0;
    const qint64 duration = m_player ? m_player->duration() : 0;
    m_time->setText(clockText(position) + QStringLiteral(" / ") + clockText(duration));
}

// ---- picture -------------------------------------------------------------------------------

MediaPictureView::MediaPictureView(const QString& source, bool isLocal, const QSize& limit,
                                   QWidget* parent)
    : QWidget(parent), m_limit(limit) {
    setObjectName(QStringLiteral("kuiKitMediaPicture"));
    // A local file is read right here, so loaded() is emitted inside the constructor, before a
    // caller can have connected to it.
    if (isLocal) {
        setPicture(QPixmap(source));
        return;
    }
    loadMediaPicture(source, this, [this](const QPixmap& picture) { setPicture(picture); });
}

// A null picture means failure, and loaded() is emitted in that case too. The size hint depends on
// the picture, so the layout has to be told before the repaint.
void MediaPictureView::setPicture(const QPixmap& picture) {
    m_picture = picture;
    m_failed = picture.isNull();
    updateGeometry();
    update();
    Q_EMIT loaded();
}

QSize MediaPictureView::sizeHint() const {
    if (m_picture.isNull()) return kFailedPictureSize.boundedTo(m_limit);
    const QSize size = m_picture.deviceIndependentSize().toSize();
    // Shrinks to the limit but never enlarges. With a limit of 800 x 600, a 1600 x 900 picture
    // becomes 800 x 450, and one of 300 x 200 stays as it is.
    return size.scaled(size.boundedTo(m_limit), Qt::KeepAspectRatio);
}

void MediaPictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_picture.isNull()) {
        // Fits the picture into whatever size the layout gave and centres it: 800 x 400 in a 400 x
        // 400 view is drawn 400 x 200, starting 100 down.
        const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                           fitted);
        painter.drawPixmap(target, m_picture);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF3A3A3A));
    painter.drawRoundedRect(rect(), 6, 6);
    // While the picture is still loading only the grey box shows; the text appears once
    // setPicture() got a null picture.
    if (!m_failed) return;
    painter.setPen(QColor::fromRgba(0xFFBDBDBD));
    painter.drawText(rect(), Qt::AlignCenter,
                     QCoreApplication::translate("KUIKitWidePopup", "图片加载失败"));
}

// ---- dialog content ------------------------------------------------------------------------

MediaDialogContent::MediaDialogContent(QWidget* media, std::function<void()> onOpenInNewWindow,
                                       QWidget* parent)
    : QWidget(parent), m_media(media) {
    setObjectName(QStringLiteral("kuiKitMediaDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Reparenting makes this widget the owner, so the media view is destroyed along with the
    // dialog content.
    media->setParent(this);
    column->addWidget(media, 0, Qt::AlignHCenter);

    auto* link = new QPushButton(KUIKitWidePopup::openInNewWindowText(), this);
    link->setObjectName(QStringLiteral("kuiKitMediaOpenInNewWindow"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setIcon(QIcon(kuiTintedSvg(QStringLiteral(":/images/popup/open_in_new.svg"),
                                     QSize(14, 14), QColor::fromRgba(kLinkColor), 2.0)));
    link->setIconSize(QSize(14, 14));
    KUITextScale::setStyleSheet(
        link, QStringLiteral("QPushButton { border: none; background: transparent;"
                             " color: #D0D0D0; font-size: 12px; padding: 2px 4px; }"));
    connect(link, &QPushButton::clicked, this,
            [onOpenInNewWindow = std::move(onOpenInNewWindow)]() {
                if (onOpenInNewWindow) onOpenInNewWindow();
            });
    column->addWidget(link, 0, Qt::AlignHCenter);
}

void MediaDialogContent::release() {
    // Only a video has something to stop. The cast gives null for a picture view, and also when
    // the media widget is already gone.
    if (auto* video = qobject_cast<MediaVideoView*>(m_media.data())) video->release();
}

// MediaPictureView handles no mouse events, so a click on the picture arrives here and closes the
// dialog, unlike one on a video.
void MediaDialogContent::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) Q_EMIT closeRequested();
}
