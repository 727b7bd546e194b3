/*
 * Gives the chat page its media saving, clipboard copying and pointer handling, and supplies
 * default handlers for its server requests. A save turns a message into an address and a file
 * name, fetches the bytes, writes them to a temporary file and moves that to a free name. A copy
 * puts text on the clipboard directly, while a picture comes from a local file or the network and
 * is decoded first. The handlers sit in one static table shared by every ChatLogic, so replacing
 * an entry affects them all. Slow work runs in coroutines that the callers do not await, so the
 * page or this object may be gone when a fetch ends.
 */
#include "chat_logic.h"

#include "clock.h"
#include "config.h"
#include "file_names.h"
#include "records/chat_enums.h"
#include "src/provider/collection_provider.h"
#include "ui/widgets/image_cache.h"
#include "utils/http_utils.h"
#include "utils/toast_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

Q_LOGGING_CATEGORY(lcChatLogic, "lumora.chat.logic")

namespace {

// These are matched against ImageVariant::type, and the loops below try the original before the
// big picture.
constexpr int kImageOriginal = 0;
constexpr int kImageBig = 1;

QCoro::Task<ServerReply> requestVipInfoFromServer(QString groupID) {
    AppRequestOptions options;
    options.data = nlohmann::ordered_json{{"group_id", groupID.toStdString()}};
    options.isEncrypt = true;
    options.isWithToken = true;
    co_return co_await appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                                  QStringLiteral("/api/v1/chat/get-group-vip-info"),
                                  std::move(options));
}

QCoro::Task<ServerReply> requestSystemIDsFromServer() {
    AppRequestOptions options;
    options.data = nlohmann::ordered_json::object();
    options.isEncrypt = true;
    options.isWithToken = true;
    co_return co_await appRequest(IMDemoConfig::appApiBase(), QStringLiteral("post"),
                                  QStringLiteral("/api/v1/chat/get-system-and-service-ids"),
                                  std::move(options));
}

// The /api/v1 prefix is on the base address here but in the path in the two requests above.
// Exactly one of the two places must carry it.
QCoro::Task<ServerReply> requestRecallSettingFromServer(QString groupID) {
    AppRequestOptions options;
    options.data = nlohmann::ordered_json{{"group_id", groupID.toStdString()},
                                          {"setting_type", "recall_permission"}};
    options.isEncrypt = true;
    options.isWithToken = true;
    co_return co_await appRequest(IMDemoConfig::appApiBase() + QStringLiteral("/api/v1"),
                                  QStringLiteral("post"), QStringLiteral("/chat/get-group-setting"),
                                  std::move(options));
}

// The message is taken by value so that the coroutine owns its copy while the store is awaited.
QCoro::Task<bool> addCollectionToStoreChatLogic(ChatMessage message) {
    co_return co_await CollectionProvider::instance().addCollection(std::move(message));
}

ChatLogic::Backend defaultBackendChatLogic() {
    ChatLogic::Backend backend;
    backend.requestVipInfo = &requestVipInfoFromServer;
    backend.requestSystemIDs = &requestSystemIDsFromServer;
    backend.requestRecallSetting = &requestRecallSettingFromServer;
    backend.addCollection = &addCollectionToStoreChatLogic;
    backend.confirmDrop = &ChatLogic::confirmSendFiles;
    backend.chooseMuteSeconds = &ChatLogic::chooseMuteSecondsSheet;
    return backend;
}

// The result points into image.imageList, so it is valid only while that list lives unchanged.
// With several variants of one type the first in the list wins; null means there is none.
const ImageVariant* firstVariant(const ImageContent& image, int type) {
    for (const ImageVariant& variant : image.imageList) {
        if (variant.type == type) return &variant;
    }
    return nullptr;
}

// With variants of types 2 and 1 in the list, type 0 is not found and the url of type 1 is
// returned. With type 2 alone, the result is that variant's url if fallBackToAnyVariant is set,
// and empty otherwise.
QString imageAddress(const ImageContent& image, bool fallBackToAnyVariant) {
    for (int type : {kImageOriginal, kImageBig}) {
        if (const ImageVariant* variant = firstVariant(image, type)) return variant->url;
    }
    if (fallBackToAnyVariant && !image.imageList.isEmpty()) return image.imageList.first().url;
    return {};
}

}  // namespace

// The table is built on first use and handed out by reference, so an assignment to a member stays
// in force until resetBackend() puts the defaults back.
ChatLogic::Backend& ChatLogic::backend() {
    static Backend instance = defaultBackendChatLogic();
    return instance;
}

void ChatLogic::resetBackend() {
    backend() = defaultBackendChatLogic();
}

ChatLogic::ChatLogic(QWidget* page, QObject* parent)
    : QObject(parent), m_page(page), m_groupInfoTimer(new ClockTimer(this)) {
    // One start gives at most one fetch. The target is read when the timer fires, not when it is
    // started, so a target changed in between is the one fetched.
    m_groupInfoTimer->setSingleShot(true);
    connect(m_groupInfoTimer, &ClockTimer::timeout, this, [this]() {
        if (pageShown()) fetchGroupInfo(m_groupInfoTarget);
    });
    // Every pointer-down on the page closes the menu (unless it has just opened); the page does
    // not take the click.
    if (qApp) qApp->installEventFilter(this);
}

// The filter is on the application, not on the page, so it is taken off here. The menu entry is
// deleted too, since it would otherwise stay open with nothing here left to close it.
ChatLogic::~ChatLogic() {
    if (qApp) qApp->removeEventFilter(this);
    m_groupInfoTimer->stop();
    if (m_menuEntry) delete m_menuEntry.data();
}

// Returns false on every path, so the press still reaches the widget it was meant for. Being
// application-wide, the filter also sees objects that are not widgets, which the cast drops.
bool ChatLogic::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !m_menuEntry || !m_page) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // A press on the menu or inside it must not close it, or the entry under the pointer would
    // lose its click.
    if (!widget || widget == m_menuEntry || m_menuEntry->isAncestorOf(widget)) return false;
    if (widget == m_page || m_page->isAncestorOf(widget)) closeMenu(false);
    return false;
}

// The remote address wins and the local path stands in when it is empty. An empty result, for a
// missing content element or another message type, makes saveMedia do nothing.
QString ChatLogic::sourceAddress(const ChatMessage& message) {
    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kFile:
            if (!message.fileElem) return {};
            return message.fileElem->url.isEmpty() ? message.fileElem->path : message.fileElem->url;
        case ElemType::kVideo:
            if (!message.videoElem) return {};
            return message.videoElem->videoUrl.isEmpty() ? message.videoElem->videoPath
                                                         : message.videoElem->videoUrl;
        case ElemType::kImage: {
            if (!message.imageElem) return {};
            // No fallback to other variants here: if neither the original nor the big picture is
            // listed, the message's own path is used instead of a different size.
            const QString url = imageAddress(*message.imageElem, false);
            return url.isEmpty() ? message.imageElem->path : url;
        }
        default:
            return {};
    }
}

// For nowMs 1700000000000 a video becomes "video_1700000000000.mp4" and a picture
// "image_1700000000000.jpg". Only files keep a name taken from the message.
QString ChatLogic::savedFileName(const ChatMessage& message, qint64 nowMs) {
    const QString time = QString::number(nowMs);
    switch (static_cast<ElemType>(message.elemType)) {
        case ElemType::kFile:
            if (!message.fileElem) return {};
            // The sender's name can never leave the folder; nothing usable left: "file_<ms>".
            return FileNames::sanitizedBaseName(message.fileElem->fileName,
                                                QStringLiteral("file_") + time);
        case ElemType::kVideo:
            return message.videoElem ? QStringLiteral("video_") + time + QStringLiteral(".mp4")
                                     : QString();
        case ElemType::kImage:
            return message.imageElem ? QStringLiteral("image_") + time + QStringLiteral(".jpg")
                                     : QString();
        default:
            return {};
    }
}

// Documents serves when the platform reports no download folder.
QString ChatLogic::saveFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

// Returns the path finally used, or an empty string when no name could be taken; the temporary
// file then stays where it was for the caller to deal with. The limit on n also ends the loop when
// every rename fails for another reason, such as a folder that cannot be written.
QString ChatLogic::moveToFreeName(const QString& temporaryPath, const QString& folder,
                                  const QString& fileName) {
    const QFileInfo info(fileName);
    // Only the last suffix is split off: if "archive.tar.gz" exists, the next try is "archive.tar
    // (1).gz". A name without a suffix, "notes", becomes "notes (1)".
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QDir dir(folder);
    for (int n = 0; n < 10000; ++n) {
        const QString candidate =
            n == 0 ? fileName : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        const QString path = dir.filePath(candidate);
        if (QFileInfo::exists(path)) continue;
        // rename() never replaces an existing file, so a save racing for the name moves on.
        if (QFile::rename(temporaryPath, path)) return path;
    }
    return {};
}

void ChatLogic::saveMedia(const ChatMessage& message) {
    const QString address = sourceAddress(message);
    if (address.isEmpty()) return;
    // The task is not awaited: it runs up to its first wait and then goes on by itself after this
    // returns. Address and name are passed by value, so it does not depend on the message.
    downloadFileFromUrl(address, savedFileName(message, Clock::instance().nowMs()));
}

// The check looks at the content element, whereas saveMedia goes by elemType, so it is elemType
// that decides which address and name are used.
void ChatLogic::downloadFile(const ChatMessage& message) {
    if (message.fileElem) saveMedia(message);
}

void ChatLogic::downloadVideo(const ChatMessage& message) {
    if (message.videoElem) saveMedia(message);
}

void ChatLogic::downloadMessageImage(const ChatMessage& message) {
    if (message.imageElem) saveMedia(message);
}

QCoro::Task<void> ChatLogic::downloadFileFromUrl(QString url, QString fileName) {
    if (url.isEmpty()) {
        ToastUtils::toast(QStringLiteral("无法获取文件地址"));
        co_return;
    }
    ToastUtils::toast(QStringLiteral("开始下载..."));
    // The logic goes with its page, but a save the user asked for is still written when the page
    // closes meanwhile: after the wait only the page is looked at (for the toasts), never this.
    const QPointer<QWidget> page = m_page;
    // Addresses come from other users' messages: only web addresses are fetched.
    if (!ImageCache::isFetchableUrl(QUrl(url))) {
        ToastUtils::toast(QStringLiteral("下载出错: ") + QStringLiteral("不支持的地址"));
        co_return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(HttpUtils::serverTls());
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The limit applies to a stalled transfer, not to the whole download, so a large file that
    // keeps arriving is not cut off.
    request.setTransferTimeout(static_cast<int>(HttpUtils::kTimeoutMs));
    std::unique_ptr<QNetworkReply> reply(HttpUtils::client().get(request));
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came, so the network error is all there is to report. A 404
    // sets an error as well as a status and goes on to the next check.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        if (page) ToastUtils::toast(QStringLiteral("下载出错: ") + reply->errorString());
        co_return;
    }
    if (status != 200) {
        if (page) ToastUtils::toast(QStringLiteral("下载失败"));
        co_return;
    }
    const QString folder = saveFolder();
    QDir().mkpath(folder);
    // Written beside the target and renamed when complete, so no half file carries the name.
    QTemporaryFile temporary(QDir(folder).filePath(QStringLiteral(".lumora-download-XXXXXX")));
    const QByteArray body = reply->readAll();
    // The flush belongs to the test because write() may only fill a buffer: a full disk can show
    // up as late as here, before the file gets its final name.
    if (!temporary.open() || temporary.write(body) != body.size() || !temporary.flush()) {
        if (page) ToastUtils::toast(QStringLiteral("下载出错: ") + temporary.errorString());
        co_return;
    }
    // Windows refuses to rename a file that is still open. The object keeps its file name after
    // close(), so fileName() still works below.
    temporary.close();
    const QString path = moveToFreeName(temporary.fileName(), folder, fileName);
    if (path.isEmpty()) {
        if (page) ToastUtils::toast(QStringLiteral("下载出错: ") + QStringLiteral("无法写入文件"));
        co_return;
    }
    // The file now lives under its final name, so the object has nothing left to remove. On the
    // failed returns above auto-removal is still on, which clears away the temporary file.
    temporary.setAutoRemove(false);
    if (page) ToastUtils::toast(QStringLiteral("已保存到: ") + QDir::toNativeSeparators(path));
}

// Text is copied at once. For a picture, a local original is preferred, then a local big picture,
// then a download; other message types are ignored without a toast.
void ChatLogic::copyMessage(const ChatMessage& message) {
    if (message.elemType == static_cast<int>(ElemType::kText) && message.textElem) {
        QGuiApplication::clipboard()->setText(message.textElem->text);
        ToastUtils::toast(QStringLiteral("已复制"));
        return;
    }
    if (message.elemType != static_cast<int>(ElemType::kImage) || !message.imageElem) return;
    const ImageContent& image = *message.imageElem;
    for (int type : {kImageOriginal, kImageBig}) {
        const ImageVariant* variant = firstVariant(image, type);
        // A recorded local path counts only while its file still exists; otherwise the next
        // variant is tried.
        if (variant && variant->localUrl && !variant->localUrl->isEmpty() &&
            QFileInfo::exists(*variant->localUrl)) {
            copyLocalImage(*variant->localUrl);
            return;
        }
    }
    // Unlike saving, copying accepts any variant, so a message that lists only a small picture can
    // still be copied.
    const QString address = imageAddress(image, true);
    if (address.isEmpty()) {
        ToastUtils::toast(QStringLiteral("图片地址无效"));
        return;
    }
    downloadAndCopyImage(address);
}

// Nothing is awaited in here, so it runs to its end in one go and this object cannot vanish
// between the steps. The clipboard is set even when the page is not shown; only the toast depends
// on that. The prefix tells in the log which of the two callers failed.
QCoro::Task<void> ChatLogic::putImageOnClipboard(QByteArray bytes, QString consolePrefix) {
    // A decoded picture, so every program can paste it whatever the file's format.
    const QImage picture = QImage::fromData(bytes);
    if (picture.isNull()) {
        qCWarning(lcChatLogic).noquote() << consolePrefix + QStringLiteral("not a picture");
        if (pageShown()) ToastUtils::toast(QStringLiteral("复制图片失败"));
        co_return;
    }
    QGuiApplication::clipboard()->setImage(picture);
    if (pageShown()) ToastUtils::toast(QStringLiteral("图片已复制到剪贴板"));
}

QCoro::Task<void> ChatLogic::copyLocalImage(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcChatLogic).noquote()
            << QStringLiteral("Copy local image failed: ") + file.errorString();
        if (pageShown()) ToastUtils::toast(QStringLiteral("复制图片失败"));
        co_return;
    }
    const QByteArray bytes = file.readAll();
    co_await putImageOnClipboard(bytes, QStringLiteral("Copy local image failed: "));
}

QCoro::Task<void> ChatLogic::downloadAndCopyImage(QString url) {
    ToastUtils::toast(QStringLiteral("正在下载图片..."));
    QPointer<ChatLogic> self(this);
    const std::optional<QByteArray> bytes = co_await ImageCache::instance().fetchBytes(QUrl(url));
    // The object may have been destroyed during the fetch, and pageShown() below needs it. So a
    // copy is dropped with its page's logic, whereas downloadFileFromUrl finishes its save.
    if (!self) co_return;
    // No value means the fetch failed. Bytes that arrived but are not a picture are reported by
    // putImageOnClipboard.
    if (!bytes) {
        qCWarning(lcChatLogic).noquote()
            << QStringLiteral("Copy image failed: ") + QStringLiteral("download failed");
        if (pageShown()) ToastUtils::toast(QStringLiteral("复制图片失败"));
        co_return;
    }
    co_await putImageOnClipboard(*bytes, QStringLiteral("Copy image failed: "));
}
