/*
 * A hold-to-talk button that records while pressed and sends the sound on release. A press asks
 * for the microphone and starts the long-press timer; recording begins once both the permission
 * and the long press are there, whichever comes last. Letting go only asks the recorder to stop:
 * the file arrives later in onRecorderEvent, which deletes or sends it according to m_cancelled,
 * so that flag must be set before stop(). While recording, an overlay on the window paints the
 * level and tip straight from the button's members.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_send_sound_message.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "clock.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/utils/permissions.h"
#include "ui/utils/sound_player.h"
#include "ui/widgets/tinted_svg.h"

#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// The level overlay: a grey box with the microphone filling up and the tip under it.
class RecordOverlay : public QWidget {
public:
    // The overlay is a child of the window, not of the button, yet reads the button and its volume
    // through raw pointers at each paint. It must therefore be deleted before the button is.
    RecordOverlay(const SendSoundMessage* button, const double* volume, KUITheme theme,
                  QWidget* parent)
        : QWidget(parent), m_button(button), m_volume(volume), m_theme(std::move(theme)) {
        setObjectName(QStringLiteral("recordOverlay"));
        // It covers the whole window, so mouse events have to pass through to the widgets below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The whole box, symbols and tip included, at 0.8 opacity.
        painter.setOpacity(0.8);
        const QRectF box((width() - 160) / 2.0, (height() - 160) / 2.0, 160, 160);
        QPainterPath path;
        path.addRoundedRect(box, 20, 20);
        painter.fillPath(path, QColor(0x9E, 0x9E, 0x9E));
        const QColor outline = m_theme.weakTextColor.value_or(Qt::gray);
        const QColor filled = m_theme.primaryColor.value_or(Qt::blue);
        const QPointF micTop(box.left() + 20, box.top() + 20);
        painter.drawPixmap(micTop, kuiTintedSvg(QStringLiteral(":/images/mic.svg"), QSize(60, 60),
                                                outline, devicePixelRatioF()));
        const QPixmap full = kuiTintedSvg(QStringLiteral(":/images/mic_filled.svg"), QSize(60, 60),
                                          filled, devicePixelRatioF());
        // The floor of 0.1 keeps 6 of the 60 pixels filled in silence. A volume of 0.5 shows the
        // lower 30.
        const double level = std::clamp(*m_volume, 0.1, 1.0);
        const int visible = static_cast<int>(60 * level);
        const QPointF micRight(box.left() + 80, box.top() + 20);
        // The target is in logical pixels, the source in the pixmap's device pixels. At level 0.5
        // and ratio 2, the source starts at 60 and is 60 high, the lower half of a 120-pixel
        // picture, so the microphone fills from the bottom.
        painter.drawPixmap(QRectF(micRight.x(), micRight.y() + 60 - visible, 60, visible), full,
                           QRectF(0, (60 - visible) * full.devicePixelRatio(),
                                  60 * full.devicePixelRatio(), visible * full.devicePixelRatio()));
        QFont font;
        font.setPixelSize(KUITextScale::pixels(14));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(box.left(), box.top() + 100, 160, 40), Qt::AlignCenter,
                         m_button ? m_button->tip() : QString());
    }

private:
    const SendSoundMessage* m_button;
    const double* m_volume;
    KUITheme m_theme;
};

}  // namespace

SendSoundMessage::SendSoundMessage(QString conversationID, std::function<void()> goDownBottom,
                                   ConvType type, KUIChatSeparateViewModel* model, QWidget* parent)
    : KIMUIKitState(parent),
      m_conversationID(std::move(conversationID)),
      m_goDownBottom(std::move(goDownBottom)),
      m_type(type),
      m_model(model),
      m_pressStart(Clock::instance().nowMs()) {
    setObjectName(QStringLiteral("sendSoundMessage"));
    setFixedHeight(35);
    // Moves without the button held tell that a press lost its release elsewhere.
    setMouseTracking(true);
    m_longPressTimer = new ClockTimer(this);
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMs);
    connect(m_longPressTimer, &ClockTimer::timeout, this, [this] {
        if (!m_pressing) return;
        // Set even when the permission is still pending: onLongPressStart then returns at once,
        // and onTouchDown sees this flag and starts the recording when the answer comes.
        m_longPress = true;
        onLongPressStart();
    });
    kimBuild();
}

SendSoundMessage::~SendSoundMessage() {
    // Disconnect first, so that the stop requested below no longer reaches onRecorderEvent of a
    // half-destroyed button.
    for (const auto& c : m_subscriptions) disconnect(c);
    if (!m_pressing && !m_recording) return;
    removeOverlay();
    // Nobody will send this recording: stop the recorder and remove its file once it is known.
    auto* discarder = new QObject(qApp);
    SoundPlayer::responseListener(discarder, [discarder](const RecordResponse& response) {
        if (response.event == SoundPlayer::kOnStop) {
            if (!response.path.isEmpty()) QFile::remove(response.path);
            discarder->deleteLater();
        }
    });
    // Ends the listener after ten seconds if no stop event comes.
    Clock::singleShot(10000, discarder, [discarder] { discarder->deleteLater(); });
    SoundPlayer::stopRecord();
}

bool SendSoundMessage::isInCancelZone(double distance, double screenHeight) {
    // Either direction counts. On a screen 800 high the limit is 800 / 2 - 240 = 160, so -161
    // cancels and -160 does not.
    return std::abs(distance) > screenHeight / 2 - 240;
}

double SendSoundMessage::screenHeight() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 800;
}

QCoro::Task<> SendSoundMessage::onTouchDown() {
    // Once the recorder is set up, later presses skip the permission. After a refusal m_ready
    // stays false, so the next press asks again.
    if (m_ready) co_return;
    QPointer<SendSoundMessage> self(this);
    // GCC 12: named locals before co_await (see README, Contributing)
    auto asking = Permissions::checkPermission(this, Permissions::kMicrophone, currentTheme());
    const bool granted = co_await asking;
    // The button may have been destroyed during the wait, so `self` is tested before any member is
    // used.
    if (!self || !granted) co_return;
    self->initRecordSound();
    // Granted quickly enough: this very press records.
    if (self->m_longPress && self->m_pressing) self->onLongPressStart();
}

void SendSoundMessage::initRecordSound() {
    // Two presses can both be waiting for the permission; a second set of listeners would handle
    // each stop event twice.
    if (m_ready) return;
    m_subscriptions.append(SoundPlayer::responseListener(
        this, [this](const RecordResponse& response) { onRecorderEvent(response); }));
    m_subscriptions.append(
        SoundPlayer::responseFromAmplitudeListener(this, [this](const RecordResponse& response) {
            // The level arrives as text in `event`: "0.5" becomes 0.55. Values above 1 are limited
            // when painted.
            m_volume = response.event.toDouble() * 1.1;
            if (m_overlay) m_overlay->update();
        }));
    m_ready = true;
}

void SendSoundMessage::onLongPressStart() {
    if (!m_ready) return;
    m_tip = kSlideTip;
    // Counts from the start of recording, not from the press, so the long-press delay does not add
    // to the length checked in onLongPressEnd.
    m_pressStart = Clock::instance().nowMs();
    m_cancelled = false;
    SoundPlayer::startRecord();
    showOverlay();
    update();
}

void SendSoundMessage::onLongPressUpdate(double distance) {
    // `distance` is the pointer's y measured from the button's top edge, negative above it. The
    // tip changes only when the pointer crosses the limit; other moves return without a repaint.
    const bool cancel = isInCancelZone(distance, screenHeight());
    if (cancel && m_tip != kReleaseTip) {
        m_tip = kReleaseTip;
    } else if (!cancel && m_tip == kReleaseTip) {
        m_tip = kSlideTip;
    } else {
        return;
    }
    update();
    if (m_overlay) m_overlay->update();
}

void SendSoundMessage::onLongPressEnd(double distance) {
    m_cancelled = isInCancelZone(distance, screenHeight());
    removeOverlay();
    // Whole seconds: 999 ms gives 0 and is too short, 1000 ms gives 1 and is kept.
    if ((Clock::instance().nowMs() - m_pressStart) / 1000 == 0) {
        m_cancelled = true;
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = kTooShort;
        onKIMCallback(notice);
    }
    stop();
}

void SendSoundMessage::onLongPressCancel() {
    // Cleared first so that neither the timer nor a late release acts on the abandoned press.
    m_pressing = false;
    m_longPress = false;
    m_longPressTimer->stop();
    // While recording, and also before the recorder said it started: the overlay must not stay.
    if (!m_recording && !m_overlay) return;
    m_cancelled = true;
    removeOverlay();
    stop();
}

bool SendSoundMessage::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::UngrabMouse:
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
        case QEvent::TouchCancel:
            // These events can end a press without a release reaching the button. The base class
            // still gets the event afterwards.
            if (m_pressing || m_recording) onLongPressCancel();
            break;
        default:
            break;
    }
    return KIMUIKitState::event(event);
}

void SendSoundMessage::stop() {
    // Cleared right away so the button looks idle, without waiting for the recorder's stop event.
    m_recording = false;
    SoundPlayer::stopRecord();
    m_tip = kSlideTip;
    update();
}

void SendSoundMessage::onRecorderEvent(const RecordResponse& response) {
    if (response.event == SoundPlayer::kOnStart) {
        // The recording colour follows the recorder's own report, not the request made in
        // onLongPressStart.
        m_recording = true;
        update();
    } else if (response.event == SoundPlayer::kOnStop) {
        if (m_cancelled) {
            // A cancelled recording is not kept.
            if (!response.path.isEmpty()) QFile::remove(response.path);
            return;
        }
        // Rounds up, so 1.2 seconds is sent as 2, and only a duration of 0 or less falls under
        // sendSound's minimum of 1.
        sendSound(static_cast<int>(std::ceil(response.duration)), response.path);
    }
}

void SendSoundMessage::sendSound(int seconds, const QString& path) {
    if (seconds < 1) {
        KIMCallback notice;
        notice.type = KIMCallbackType::INFO;
        notice.infoText = kTooShort;
        onKIMCallback(notice);
        return;
    }
    if (!m_model) return;
    MessageUtils::handleMessageError(
        m_model->sendSoundMessage(m_conversationID, m_type, seconds, path));
    // Scrolls down without waiting for the outcome of the send.
    if (m_goDownBottom) m_goDownBottom();
}

void SendSoundMessage::showOverlay() {
    if (m_overlay) return;
    QWidget* host = window();
    auto* overlay = new RecordOverlay(this, &m_volume, currentTheme(), host);
    overlay->setGeometry(host->rect());
    overlay->show();
    overlay->raise();
    m_overlay = overlay;
}

void SendSoundMessage::removeOverlay() {
    // Deleted at once rather than with deleteLater, so no further paint can read the button's
    // members.
    if (m_overlay) delete m_overlay.data();
    m_overlay = nullptr;
}

void SendSoundMessage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_pressing = true;
    // Reset before onTouchDown, which tests this flag once the permission is granted.
    m_longPress = false;
    onTouchDown();
    m_longPressTimer->start();
}

void SendSoundMessage::mouseMoveEvent(QMouseEvent* event) {
    // The release went elsewhere: the press was abandoned.
    if (m_pressing && !(event->buttons() & Qt::LeftButton)) {
        onLongPressCancel();
        return;
    }
    if (m_pressing && m_longPress) onLongPressUpdate(event->position().y());
}

void SendSoundMessage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressing) return;
    // Also keeps a permission granted after the release from starting a recording.
    m_pressing = false;
    m_longPressTimer->stop();
    // A release before the timer fired, or without the permission, has no recording to end.
    if (m_longPress && m_ready) onLongPressEnd(event->position().y());
    m_longPress = false;
}

void SendSoundMessage::kuiBuild(const KUIKitBuildValue& value) {
    // Darker greys and a light text in a dark theme (its app bar text is white).
    const bool dark = value.theme.appbarTextColor &&
                      value.theme.appbarTextColor->rgb() == QColor(Qt::white).rgb();
    // Used while recording; m_idleBackground is for the rest of the time.
    m_background = dark ? QColor(0x24, 0x24, 0x24)
                        : value.theme.weakBackgroundColor.value_or(QColor(0xED, 0xED, 0xED));
    m_idleBackground = dark ? QColor(0x3A, 0x3A, 0x3A) : QColor(Qt::white);
    m_textColor = dark ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x33, 0x33, 0x33);
    update();
}

void SendSoundMessage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, m_recording ? m_background : m_idleBackground);
    QFont font;
    font.setPixelSize(KUITextScale::pixels(16));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_textColor);
    painter.drawText(rect(), Qt::AlignCenter, kHoldText);
}
