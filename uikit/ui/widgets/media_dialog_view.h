#pragma once

#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace media {
class Player;
}

// A video in a square frame (the picture fitted inside) with play/pause and a position bar. It
// starts playing when first shown and does not loop; without an audio device it plays muted.
class MediaVideoView : public QWidget {
    Q_OBJECT
public:
    MediaVideoView(const QString& source, bool isLocal, const QSize& limit,
                   QWidget* parent = nullptr);
    ~MediaVideoView() override;

    // Whether this machine can decode video at all (a media back end with decoders).
    static bool canDecodeVideo();

    // Completes once the player has loaded the media: none, or the player's error.
    QCoro::Task<std::optional<QString>> initialize();
    // Stops playback and lets go of the media.
    void release();

    media::Player* player() const { return m_player.get(); }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void togglePlay();
    void refreshControls();

    QString m_source;
    bool m_isLocal;
    int m_side;
    std::unique_ptr<media::Player> m_player;  // none where nothing can decode video
    QWidget* m_video = nullptr;
    QToolButton* m_playButton;
    QSlider* m_position;
    QLabel* m_time;
    bool m_started = false;
};

// A picture scaled to fit inside the limit without cropping; a file, or an address loaded
// through the network. A picture that cannot be loaded shows a grey box with a short text.
class MediaPictureView : public QWidget {
    Q_OBJECT
public:
    MediaPictureView(const QString& source, bool isLocal, const QSize& limit,
                     QWidget* parent = nullptr);

    bool hasPicture() const { return !m_picture.isNull(); }
    bool hasFailed() const { return m_failed; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setPicture(const QPixmap& picture);

    QSize m_limit;
    QPixmap m_picture;
    bool m_failed = false;
};

// The media dialog's column: the media over the link "在新窗口中打开". A tap on the link runs its
// callback and keeps the dialog; any other tap that the media does not take asks to close.
class MediaDialogContent : public QWidget {
    Q_OBJECT
public:
    MediaDialogContent(QWidget* media, std::function<void()> onOpenInNewWindow,
                       QWidget* parent = nullptr);

    QWidget* media() const { return m_media; }
    // Stops a video (the dialog has gone).
    void release();

Q_SIGNALS:
    void closeRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget> m_media;
};
