/*
 * Works through a waiting list of media downloads one at a time. downloadFile starts the first
 * entry; the client's progress records then reach onMessageDownloadProgressCallback, which updates
 * the percent and, after an error or a finish, frees the queue and calls downloadFile again.
 * m_runningMsgID marks the queue as busy, and m_generation tells a coroutine that resumes after
 * clear() to stop. addWaitingList only appends, so an idle queue moves only once downloadFile is
 * called.
 */
#include "kui_media_download_queue.h"

#include "clock.h"
#include "protocol/records_json.h"

#include <QPointer>

#include <cmath>

namespace {

// The queue downloads the full item: the original picture, the video (not its snapshot), the
// file or the sound. Everything else is fetched by the chat view itself.
bool isQueueVariant(const MediaDownloadProgress& progress) {
    return progress.type == toInt(ImageVariantType::kOriginal) && !progress.isSnapshot;
}

}  // namespace

KUIMediaDownloadQueue::KUIMediaDownloadQueue(Backend backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {}

KUIMediaDownloadQueue::~KUIMediaDownloadQueue() = default;

void KUIMediaDownloadQueue::addWaitingList(const QString& msgID) {
    if (msgID.isEmpty() || m_downloadWaitingList.contains(msgID)) return;
    m_downloadWaitingList.append(msgID);
}

bool KUIMediaDownloadQueue::isWaiting(const QString& msgID) const {
    return !msgID.isEmpty() && m_downloadWaitingList.contains(msgID);
}

QCoro::Task<> KUIMediaDownloadQueue::downloadFile() {
    QPointer<KUIMediaDownloadQueue> self(this);
    const quint64 generation = m_generation;
    while (!isDownloading() && !m_downloadWaitingList.isEmpty()) {
        // A copy, not a reference: the entry can leave the list during the wait below, and msgID
        // is still needed afterwards.
        const QString msgID = m_downloadWaitingList.first();
        if (getMessageProgress(msgID) == kFinishedPercent) {
            // Finished meanwhile (for instance by the chat view's own download): not again.
            m_downloadWaitingList.removeAll(msgID);
            continue;
        }
        // Set before the wait, so that a second downloadFile call made meanwhile sees a busy queue
        // and starts nothing.
        m_runningMsgID = msgID;
        if (!m_backend.startDownload) co_return;
        const ChatResult started = co_await m_backend.startDownload(msgID);
        if (!self || generation != m_generation) co_return;
        // An accepted download keeps its place in the list; a later error or finish record removes
        // it through setMessageProgress.
        if (started.ok()) co_return;
        // A refused start sends no progress records: nothing would ever free the queue.
        if (m_runningMsgID == msgID) m_runningMsgID.clear();
        m_downloadWaitingList.removeAll(msgID);
    }
}

int KUIMediaDownloadQueue::getMessageProgress(const QString& msgID) const {
    return m_messageProgressMap.value(msgID, 0);
}

void KUIMediaDownloadQueue::setMessageProgress(const QString& msgID, int percent) {
    m_messageProgressMap.insert(msgID, percent);
    if (percent < 1 || percent > 99) {
        m_downloadWaitingList.removeAll(msgID);
        if (m_runningMsgID == msgID) m_runningMsgID.clear();
    } else if (!isDownloading() && isWaiting(msgID)) {
        // Adopting a download that is already progressing keeps downloadFile from starting another
        // one beside it.
        m_runningMsgID = msgID;
    }
    Q_EMIT messageProgressChanged(msgID, percent);
}

void KUIMediaDownloadQueue::setFileMessageLocation(const QString& msgID, const QString& path) {
    m_fileMessageLocationMap.insert(msgID, path);
    Q_EMIT fileMessageLocationChanged(msgID);
}

QString KUIMediaDownloadQueue::getFileMessageLocation(const QString& msgID) const {
    return m_fileMessageLocationMap.value(msgID);
}

void KUIMediaDownloadQueue::onMessageDownloadProgressCallback(
    const MediaDownloadProgress& progress) {
    if (!isQueueVariant(progress)) return;
    const QString& msgID = progress.msgID;
    const int stored = getMessageProgress(msgID);

    if (progress.errorCode != 0) {
        // Percent 0 takes the failed message off the list and frees the queue if it was the
        // running one, so the call below can start the next entry.
        setMessageProgress(msgID, 0);
        downloadFile();
        return;
    }
    if (progress.isFinish) {
        // A repeated finished record is ignored twice over: m_finishing covers the time of the
        // lookup, the stored 100 the time after it.
        if (stored < kFinishedPercent && !m_finishing.contains(msgID)) {
            handleFinishedDownload(progress);
        }
        return;
    }
    if (progress.totalSize == -1) return;
    if (progress.totalSize <= 0 || progress.currentSize < 0) {
        if (m_backend.log) {
            m_backend.log(QStringLiteral("calculate error: ") +
                          QString::fromStdString(dumpCompactString(encodeJson(progress))));
        }
        return;
    }
    const double ratio = double(progress.currentSize) / double(progress.totalSize);
    // Capped at 99 because only a finished record may report 100: 1,999 of 2,000 bytes gives 99,
    // and so does 2,000 of 2,000.
    const int percent = int(std::min(99.0, std::floor(ratio * 100.0)));
    // Progress only rises, so a late record with a smaller percent, or one that arrives after 100,
    // changes nothing.
    if (percent > 1 && percent > stored) setMessageProgress(msgID, percent);
}

// Takes the record by value, since the caller's reference may be gone once this coroutine has
// waited. The queue stays busy until finishFile runs.
QCoro::Task<> KUIMediaDownloadQueue::handleFinishedDownload(MediaDownloadProgress progress) {
    QPointer<KUIMediaDownloadQueue> self(this);
    const quint64 generation = m_generation;
    const QString msgID = progress.msgID;
    m_finishing.insert(msgID);

    std::optional<ChatMessage> message;
    if (m_backend.findMessage) {
        message = co_await m_backend.findMessage(msgID);
        if (!self || generation != m_generation) co_return;
    }
    if (message && (message->elemType == toInt(ElemType::kImage) ||
                    message->elemType == toInt(ElemType::kVideo))) {
        // The chat client records the local file a moment after its finished record; reading
        // the message at once could miss the new local URL.
        co_await Clock::sleep(kFinishedMediaDelayMs);
        if (!self || generation != m_generation) co_return;
        if (m_backend.findMessage) {
            std::optional<ChatMessage> fresh = co_await m_backend.findMessage(msgID);
            if (!self || generation != m_generation) co_return;
            if (fresh) message = std::move(fresh);
        }
        if (m_backend.replaceStoredMessage) m_backend.replaceStoredMessage(*message);
    }
    finishFile(msgID, progress.path);
}

void KUIMediaDownloadQueue::finishFile(const QString& msgID, const QString& path) {
    m_finishing.remove(msgID);
    // The path is stored before the percent becomes 100, so a listener reacting to 100 can already
    // read it.
    setFileMessageLocation(msgID, path);
    setMessageProgress(msgID, kFinishedPercent);
    downloadFile();
}

void KUIMediaDownloadQueue::clear() {
    // Makes lookups and starts still waiting return without writing into the emptied maps.
    ++m_generation;
    m_downloadWaitingList.clear();
    m_runningMsgID.clear();
    m_messageProgressMap.clear();
    m_fileMessageLocationMap.clear();
    m_finishing.clear();
}
