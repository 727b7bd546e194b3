#pragma once

#include "records/chat_message.h"
#include "records/chat_result.h"
#include "records/message_records.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The queue of media downloads the user asked for (files, original images, videos): one runs at a
// time, in request order; it keeps each message's progress and the local path of each finished
// file, and reacts to the chat client's download-progress records.
//
// Only the queue's own kind of download (the original image, the video itself, the file or the
// sound: variant type 0, not a snapshot) moves the queue. Thumbnails and video snapshots are
// downloaded by the chat view directly, in parallel, and their records never block, release or
// drop a queued download.
class KUIMediaDownloadQueue : public QObject {
    Q_OBJECT
public:
    // What the queue needs from the outside. The callables must not be coroutine lambdas with
    // captures (their frames would outlive the captures); call member coroutines instead.
    struct Backend {
        // Starts the download of the message's main file; code 0 = started.
        std::function<QCoro::Task<ChatResult>(const QString& msgID)> startDownload;
        // The message as the chat client now has it (with its local URLs), or none.
        std::function<QCoro::Task<std::optional<ChatMessage>>(const QString& msgID)> findMessage;
        // Puts a re-read image or video message into the stored lists.
        std::function<void(const ChatMessage& message)> replaceStoredMessage;
        // Writes one line to the kit log.
        std::function<void(const QString& line)> log;
    };

    static constexpr int kFinishedPercent = 100;
    static constexpr qint64 kFinishedMediaDelayMs = 1000;

    explicit KUIMediaDownloadQueue(Backend backend, QObject* parent = nullptr);
    ~KUIMediaDownloadQueue() override;

    // Queues a download unless that msgID is queued already; an empty msgID is never queued
    // (it could never be downloaded and would only hold up the queue).
    void addWaitingList(const QString& msgID);
    bool isWaiting(const QString& msgID) const;
    // The queued msgIDs in request order; the first is being or next to be downloaded.
    const QList<QString>& downloadWaitingList() const { return m_downloadWaitingList; }
    bool isDownloading() const { return !m_runningMsgID.isEmpty(); }

    // Starts the next queued download unless one is running. Entries that finished meanwhile
    // are skipped, and a start the chat client refuses is dropped so the next one can go.
    QCoro::Task<> downloadFile();

    int getMessageProgress(const QString& msgID) const;
    // Stores a percent. Below 1 or above 99 the message's download is over: its entries leave
    // the queue and, when it was the running one, the queue is free again. From 1 to 99 a
    // queued message that progresses while nothing runs becomes the running one.
    void setMessageProgress(const QString& msgID, int percent);

    void setFileMessageLocation(const QString& msgID, const QString& path);
    QString getFileMessageLocation(const QString& msgID) const;

    void onMessageDownloadProgressCallback(const MediaDownloadProgress& progress);

    // Forgets the queue, every progress and every location; downloads still under way report
    // into the empty state.
    void clear();

Q_SIGNALS:
    void messageProgressChanged(const QString& msgID, int percent);
    void fileMessageLocationChanged(const QString& msgID);

private:
    QCoro::Task<> handleFinishedDownload(MediaDownloadProgress progress);
    void finishFile(const QString& msgID, const QString& path);

    Backend m_backend;
    QList<QString> m_downloadWaitingList;
    QString m_runningMsgID;  // empty: the queue is idle
    QHash<QString, int> m_messageProgressMap;
    QHash<QString, QString> m_fileMessageLocationMap;
    QSet<QString> m_finishing;  // finished records being looked up, so duplicates do nothing
    quint64 m_generation = 0;   // bumped by clear(); late results of older work are dropped
};
