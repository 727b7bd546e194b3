#pragma once

#include "kim_uikit_element_painter.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>

// A video message: the snapshot with a play mark and the duration, sized from the snapshot
// (20 px up to half the width and up to min(0.8 x the height, 300)). A tap opens the downloaded
// video with the system's player; before the download it only tells the user to wait.
class KIMUIKitVideoElem : public KIMUIKitElementPainter {
public:
    static constexpr int kMinSide = 20;
    static constexpr int kMaxHeight = 300;
    static constexpr int kPlayMark = 64;
    static constexpr qint64 kOwnSnapshotSecs = 300;
    static inline const QString kDownloading = QStringLiteral("正在下载中");

    explicit KIMUIKitVideoElem(QObject* context = nullptr);

    // The box for the snapshot within the room given.
    static QSize boxSize(const VideoContent& video, int availableWidth, int availableHeight);
    enum class SnapshotKind { ownFile, loading, file, network };
    struct Snapshot {
        SnapshotKind kind = SnapshotKind::loading;
        QString source;
    };
    static Snapshot chooseSnapshot(const ChatMessage& message, const VideoContent& video,
                                   qint64 nowMs);
    static bool showsPlayMark(const ChatMessage& message, const VideoContent& video);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;
    void onShown(const ChatMessage& message, const KIMUIKitElementContext& context) override;

    VideoContent stateElement(const ChatMessage& message) const;
    // The tap: opens the downloaded copy (or the sender's own file); "正在下载中" before the
    // download. False when nothing was opened.
    static bool openVideo(const ChatMessage& message);

private:
    QSize contentSize(const ChatMessage& message, int maxWidth,
                      const KIMUIKitElementContext& context) const;
    QPixmap picture(const ChatMessage& message, const Snapshot& snapshot);
    QCoro::Task<> downloadMessageDetailAndSave(ChatMessage message);

    QObject m_loadContext;
    QHash<QString, VideoContent> m_states;
    QHash<QString, QPixmap> m_files;
    QSet<QString> m_started;
    int m_maxWidth = 600;  // the width rows were last sized for
};
