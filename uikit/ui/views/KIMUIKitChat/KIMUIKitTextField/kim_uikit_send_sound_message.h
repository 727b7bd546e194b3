#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/conv_type.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class ClockTimer;
class KUIChatSeparateViewModel;
struct RecordResponse;

// The hold-to-talk button: a long press records, the release sends the recording as a voice
// message, a release far from the button (or a press under a second) sends nothing.
class SendSoundMessage : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = 500;
    static inline const QString kHoldText = QStringLiteral("按住说话");
    static inline const QString kSlideTip = QStringLiteral("手指上滑，取消发送");
    static inline const QString kReleaseTip = QStringLiteral("松开取消");
    static inline const QString kTooShort = QStringLiteral("说话时间太短");

    SendSoundMessage(QString conversationID, std::function<void()> goDownBottom, ConvType type,
                     KUIChatSeparateViewModel* model, QWidget* parent = nullptr);
    // Going away during a press removes the overlay, stops the recorder and discards its file.
    ~SendSoundMessage() override;

    const QString& tip() const { return m_tip; }
    bool isRecording() const { return m_recording; }
    bool isReady() const { return m_ready; }
    QWidget* overlay() const { return m_overlay; }
    // Whether a release `distance` pixels from the top of the button on a screen `screenHeight`
    // high cancels.
    static bool isInCancelZone(double distance, double screenHeight);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A press the platform abandons (the mouse grab goes elsewhere, the window loses its
    // activation, the button hides, a touch is cancelled) gets no release.
    bool event(QEvent* event) override;

private:
    QCoro::Task<> onTouchDown();
    void initRecordSound();
    void onLongPressStart();
    void onLongPressUpdate(double distance);
    void onLongPressEnd(double distance);
    void onLongPressCancel();
    void stop();
    void sendSound(int seconds, const QString& path);
    void onRecorderEvent(const RecordResponse& response);
    void showOverlay();
    void removeOverlay();
    double screenHeight() const;

    QString m_conversationID;
    std::function<void()> m_goDownBottom;
    ConvType m_type;
    QPointer<KUIChatSeparateViewModel> m_model;
    QString m_tip;
    bool m_recording = false;
    bool m_ready = false;
    bool m_cancelled = false;
    bool m_pressing = false;
    bool m_longPress = false;
    qint64 m_pressStart = 0;
    double m_volume = 0.1;
    QList<QMetaObject::Connection> m_subscriptions;
    QPointer<QWidget> m_overlay;
    ClockTimer* m_longPressTimer = nullptr;
    QColor m_background;  // while recording
    QColor m_idleBackground = Qt::white;
    QColor m_textColor = QColor(0x33, 0x33, 0x33);
};
