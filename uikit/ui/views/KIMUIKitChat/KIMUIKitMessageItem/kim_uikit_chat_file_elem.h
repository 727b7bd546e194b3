#pragma once

#include "kim_uikit_element_painter.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class KUIChatGlobalModel;

// A file message: a 170 px card (wider with larger text) (name shortened in the middle, size, type
// icon) whose background is the download's progress bar. A tap opens a local copy, or queues the
// download in the chat core's queue (one file at a time). Each card follows the progress of its own
// message only.
class KIMUIKitFileElem : public QObject, public KIMUIKitElementPainter {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kMaxHeight = 72;
    static constexpr int kNameMaxWidth = 160;
    static inline const QString kDownloading = QStringLiteral("正在下载中");
    static inline const QString kQueued = QStringLiteral("已加入待下载队列，其他文件下载中");
    static inline const QString kZeroSize = QStringLiteral("不支持 0KB 文件的传输");
    static inline const QString kFailed = QStringLiteral("文件处理异常");

    // `store` not owned; nullptr: the kit's store.
    explicit KIMUIKitFileElem(KUIChatGlobalModel* store = nullptr, QObject* parent = nullptr);

    static QString showFileSize(qint64 bytes);

    // The local copy a message has now: the recorded download, else its local URL, else the
    // sender's own path; "" when none exists.
    QString localCopy(const ChatMessage& message) const;
    // hasFile: checks the copy and brings the element's and the store's percent in line.
    bool hasFile(const ChatMessage& message);
    int downloadProgress(const ChatMessage& message) const {
        return m_progress.value(message.msgID, 0);
    }
    // The tap handler: opens, tells to wait, or queues the download.
    QCoro::Task<> onTap(ChatMessage message);
    // Opens a copy that exists and is not empty; "不支持 0KB 文件的传输" otherwise.
    bool tryOpenFile(const ChatMessage& message, const QString& path);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;
    void onShown(const ChatMessage& message, const KIMUIKitElementContext& context) override;

private:
    KUIChatGlobalModel* store() const;
    void onProgress(const QString& msgID, int percent);
    // The card within `maxWidth` at the current text scale.
    static QSize cardSize(const ChatMessage& message, int maxWidth);
    // The name's widest room at the current text scale.
    static int nameMaxWidth();

    QPointer<KUIChatGlobalModel> m_store;
    QHash<QString, int> m_progress;  // msgID -> the percent this element shows
    QHash<QString, ChatMessage> m_shown;
};
