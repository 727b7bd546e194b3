/*
 * Shows a picture message as a rounded box, measures it, and opens the picture in a popup on a
 * tap. Sizing, painting, hit testing and clicking first pass the message through effectiveMessage,
 * which adds variants fetched for it; contentSize then turns the known ratio into a box, so the
 * tap area matches the drawn one. onShown starts the downloads once per message, and paint uses
 * whatever source exists at that moment. Local pictures, ratios and failed loads are remembered in
 * the element between passes.
 */
#include "kim_uikit_chat_image_elem.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_wrapper.h"
#include "business_logic/kui_chat_global_model.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "kim_uikit_media_files.h"
#include "kim_uikit_message_local_data.h"
#include "ui/utils/message_utils.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"
#include "ui/widgets/image_cache.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

bool fileExists(const std::optional<QString>& path) {
    return path && KIMUIKitMediaFiles::exists(*path);
}

// The first variant of a type wins if the list holds several. A message without an image element
// and one without that type both give nullopt, so callers need a single test.
std::optional<ImageVariant> firstOfType(const ChatMessage& message, int type) {
    if (!message.imageElem) return std::nullopt;
    for (const ImageVariant& v : message.imageElem->imageList)
        if (v.type == type) return v;
    return std::nullopt;
}

// Folds a missing variant and a variant without a local file into one empty string.
QString localOf(const std::optional<ImageVariant>& v) {
    return v && v->localUrl ? *v->localUrl : QString();
}

}  // namespace

KIMUIKitImageElem::KIMUIKitImageElem(QObject* context) : m_context(context) {}

std::optional<ImageVariant> KIMUIKitImageElem::originVariant(const ChatMessage& message) {
    return firstOfType(message, 0);
}

std::optional<ImageVariant> KIMUIKitImageElem::previewVariant(const ChatMessage& message) {
    return firstOfType(message, 2);
}

// Both sides come from the same variant and are not mixed. A preview of 0 x 0 with an origin of
// 1200 x 800 gives 1.5.
std::optional<double> KIMUIKitImageElem::variantRatio(const ChatMessage& message) {
    const auto preview = previewVariant(message);
    const auto origin = originVariant(message);
    int w = 0;
    int h = 0;
    if (preview && preview->width > 0 && preview->height > 0) {
        w = preview->width;
        h = preview->height;
    } else if (origin) {
        w = origin->width;
        h = origin->height;
    }
    // The origin's sides were not checked above, so this also keeps a zero height out of the
    // division.
    if (w <= 0 || h <= 0) return std::nullopt;
    // The cast comes before the division; in whole numbers 800 / 1200 would be 0.
    return static_cast<double>(w) / h;
}

QSize KIMUIKitImageElem::boxSize(std::optional<double> ratio) {
    // A ratio of 1.5 gives 225 / 1.5 = 150 high, while 10 is cut to 3 and gives 75. The lower
    // bound also catches a negative stored ratio, so the division below has a positive divisor.
    const double r = std::clamp(ratio.value_or(1.0), 0.3, 3.0);
    const int height =
        std::clamp(static_cast<int>(std::lround(kBoxWidth / r)), kMinHeight, kMaxHeight);
    return QSize(kBoxWidth, height);
}

std::optional<double> KIMUIKitImageElem::storedAspectRatio(const QString& localCustomData) {
    if (localCustomData.isEmpty()) return std::nullopt;
    // Malformed JSON makes parse throw; the catch treats it like a missing ratio, so bad custom
    // data does not stop the layout.
    try {
        const auto json = nlohmann::ordered_json::parse(localCustomData.toStdString());
        if (!json.is_object() || !json.contains("imgAR")) return std::nullopt;
        const auto& value = json["imgAR"];
        double ratio = 0;
        if (value.is_number()) {
            ratio = value.get<double>();
        } else {
            bool ok = false;
            // A string is read by its content, so "1.5" gives 1.5. Other values are read from
            // their JSON text, where true or an object fails the conversion and counts as no
            // ratio.
            const QString text = value.is_string()
                                     ? QString::fromStdString(value.get<std::string>())
                                     : QString::fromStdString(value.dump());
            ratio = text.toDouble(&ok);
            if (!ok) return std::nullopt;
        }
        if (ratio == 0 || !std::isfinite(ratio)) return std::nullopt;
        return ratio;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Picks the source by falling preference: the sender's own file, a downloaded variant, then an
// address. It checks the disk on each call and keeps nothing, so a finished download is picked up
// by the next paint.
KIMUIKitImageElem::Source KIMUIKitImageElem::chooseSource(const ChatMessage& message) {
    Source source;
    const auto preview = previewVariant(message);
    const auto origin = originVariant(message);
    const QString previewLocal = localOf(preview);
    const QString originLocal = localOf(origin);
    if (message.isSelf.value_or(false) && message.imageElem) {
        if (KIMUIKitMediaFiles::exists(message.imageElem->path)) {
            source.kind = SourceKind::localFile;
            // Both paths name the same file, so the box and the popup show one picture.
            source.previewPath = source.originPath = message.imageElem->path;
            return source;
        }
        const QString local = !previewLocal.isEmpty() ? previewLocal : originLocal;
        if (KIMUIKitMediaFiles::exists(local)) {
            source.kind = SourceKind::localFile;
            source.previewPath = source.originPath = local;
            return source;
        }
    }
    if (KIMUIKitMediaFiles::exists(previewLocal) || KIMUIKitMediaFiles::exists(originLocal)) {
        source.kind = SourceKind::localFile;
        source.previewPath = previewLocal;
        source.originPath = originLocal;
        return source;
    }
    const QString previewUrl = preview ? preview->url : QString();
    const QString originUrl = origin ? origin->url : QString();
    // Without a file or an address the default kind, placeholder, stands and paint draws the
    // loading box.
    if (previewUrl.isEmpty() && originUrl.isEmpty()) return source;
    source.url = !previewUrl.isEmpty() ? previewUrl : originUrl;
    source.cacheKey =
        preview && !preview->uuid.isEmpty() ? preview->uuid : (origin ? origin->uuid : QString());
    // An own message waits for its download instead of fetching the network picture.
    source.kind = message.isSelf.value_or(false) ? SourceKind::placeholder : SourceKind::network;
    return source;
}

ChatMessage KIMUIKitImageElem::effectiveMessage(const ChatMessage& message) const {
    // The message's own variants win: the store's copy holds the fetched ones too, and a later
    // copy (after a download) holds their local files. The renderer's copy only serves messages
    // the store does not hold (a merged record, a quote).
    if (message.imageElem && !message.imageElem->imageList.isEmpty()) return message;
    const auto it = m_onlineImages.find(messageKey(message));
    if (it == m_onlineImages.end()) return message;
    // The fetched variants go into a copy; the caller's message keeps its empty list.
    ChatMessage copy = message;
    copy.imageElem = *it;
    return copy;
}

bool KIMUIKitImageElem::hasFailed(const ChatMessage& message) const {
    return m_failed.contains(messageKey(message));
}

// Looks for the ratio in the message's custom data, then in m_aspectRatios, and only then in the
// own file. contentSize asks here only when the variants carry no usable size.
double KIMUIKitImageElem::aspectRatioFor(const ChatMessage& message) {
    if (const auto stored = storedAspectRatio(message.localCustomData)) return *stored;
    const QString key = messageKey(message);
    if (m_aspectRatios.contains(key)) return m_aspectRatios.value(key);
    double ratio = 1.0;
    if (message.isSelf.value_or(false) && message.imageElem &&
        KIMUIKitMediaFiles::exists(message.imageElem->path)) {
        // The own file is decoded for its size once per message; the ratio then travels with
        // the message ("imgAR" of its local custom data, in the store's copy).
        const QSize size = QImageReader(message.imageElem->path).size();
        // An unreadable file reports sides of -1, which leaves the square 1.0 in place.
        if (size.width() > 0 && size.height() > 0) {
            ratio = static_cast<double>(size.width()) / size.height();
            storeRatioLater(message, ratio);
        }
    }
    // The 1.0 fallback is remembered too, so the disk is not probed again at every layout and
    // paint.
    m_aspectRatios.insert(key, ratio);
    return ratio;
}

void KIMUIKitImageElem::storeRatioLater(const ChatMessage& message, double ratio) {
    // Without an ID the ratio stays in m_aspectRatios only.
    if (message.msgID.isEmpty()) return;
    // Not while the list lays its rows out: the store's notice rebuilds the list.
    const ChatMessage copy = message;
    // The zero delay runs the store call from the event loop, after the current layout has
    // returned. With m_loadContext as its context the call is dropped if the element is destroyed
    // first, and the lambda holds its own copy because the reference is gone by then.
    QTimer::singleShot(0, &m_loadContext,
                       [copy, ratio]() { KIMUIKitMessageLocalData::storeImageRatio(copy, ratio); });
}

QSize KIMUIKitImageElem::contentSize(const ChatMessage& message) const {
    auto ratio = variantRatio(message);
    if (!ratio) {
        // The const is cast away because aspectRatioFor fills the ratio cache; the visible result
        // of this method does not change.
        auto* self = const_cast<KIMUIKitImageElem*>(this);
        ratio = self->aspectRatioFor(message);
    }
    return boxSize(ratio);
}

// The offered width is ignored: the picture box is 225 wide whatever the row has, and the wrapper
// turns that into the element's full size.
QSize KIMUIKitImageElem::sizeFor(const ChatMessage& original, int,
                                 const KIMUIKitElementContext& context) {
    const ChatMessage message = effectiveMessage(original);
    return KIMUIKitMessageReactionWrapper::sizeFor(contentSize(message), message, context);
}

// Results are kept per path as long as the element lives, null ones included, so a repaint does
// not decode the file again.
QPixmap KIMUIKitImageElem::localPicture(const QString& path) {
    if (path.isEmpty()) return QPixmap();
    const auto it = m_localPictures.constFind(path);
    if (it != m_localPictures.constEnd()) return *it;
    QImageReader reader(path);
    QSize size = reader.size();
    // Larger pictures are shrunk while decoding to save memory: 4000 x 3000 becomes 640 x 480. The
    // scaled size has to be set before read().
    if (size.width() > kDecodeLimit || size.height() > kDecodeLimit) {
        size.scale(kDecodeLimit, kDecodeLimit, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    const QPixmap picture = QPixmap::fromImage(reader.read());
    m_localPictures.insert(path, picture);
    return picture;
}

// Gives the picture if the cache has it; otherwise starts a load and returns null, and the repaint
// after the load finds it in the cache. Null stands for both "loading" and "failed", which the
// caller tells apart with hasFailed.
QPixmap KIMUIKitImageElem::networkPicture(const ChatMessage& message, const Source& source) {
    const QString key = messageKey(message);
    // Nothing takes a key out of m_failed again, so a failed picture is not requested anew while
    // this element lives.
    if (m_failed.contains(key)) return QPixmap();
    // Only http/https addresses are fetched.
    const auto url = KIMUIKitMediaFiles::webUrl(source.url);
    if (!url) {
        m_failed.insert(key);
        return QPixmap();
    }
    if (auto cached = ImageCache::instance().cached(*url, kDecodeLimit)) return *cached;
    // The callback can run after the caller's message is gone, so it captures a copy.
    const ChatMessage copy = message;
    ImageCache::instance().load(*url, kDecodeLimit, &m_loadContext,
                                [this, copy, key](const QPixmap& picture) {
                                    if (picture.isNull()) m_failed.insert(key);
                                    // A failure is repainted as well, to change the loading look
                                    // into the failure look.
                                    repaint(copy);
                                });
    return QPixmap();
}

void KIMUIKitImageElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& original,
                              const KIMUIKitElementContext& context) {
    const ChatMessage message = effectiveMessage(original);
    const QSize content = contentSize(message);
    const Source source = chooseSource(message);
    QPixmap picture;
    bool failed = false;
    if (source.kind == SourceKind::localFile) {
        // The preview is enough for the small box; openPopup prefers the origin instead.
        picture =
            localPicture(!source.previewPath.isEmpty() ? source.previewPath : source.originPath);
    } else if (source.kind == SourceKind::network) {
        picture = networkPicture(message, source);
        // Read after networkPicture, since that call may itself have just recorded the failure.
        failed = hasFailed(message);
    }
    KIMUIKitMessageReactionWrapper::paint(
        painter, rect, content, message, context, [&](const QRect& box) {
            // The save and restore pair keeps the rounded clip away from anything drawn
            // afterwards.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(box), 5, 5);
            painter->setClipPath(clip);
            if (!picture.isNull()) {
                // Stretched to fill the box exactly.
                painter->drawPixmap(box, picture);
            } else {
                // Only a failed load gets the black ground; a running load and a placeholder show
                // the plain loading box.
                if (failed) painter->fillRect(box, context.theme.black.value_or(Qt::black));
                KIMUIKitElementStyle::paintLoadingBox(
                    painter, box, context.theme.weakDividerColor.value_or(Qt::gray), 2,
                    context.theme.weakTextColor.value_or(Qt::gray), 5);
            }
            painter->restore();
        });
}

QString KIMUIKitImageElem::hitTest(const ChatMessage& original, const QRect& rect,
                                   const QPoint& pos, const KIMUIKitElementContext& context) {
    const ChatMessage message = effectiveMessage(original);
    const QSize content = contentSize(message);
    // Reactions are asked first, so their parts win over the picture; a point on neither gives an
    // empty part.
    const QString reaction =
        KIMUIKitMessageReactionWrapper::hitTestReactions(rect, content, message, pos, context);
    if (!reaction.isEmpty()) return reaction;
    if (KIMUIKitMessageReactionWrapper::contentRect(rect, content, message, context).contains(pos))
        return QStringLiteral("image");
    return QString();
}

void KIMUIKitImageElem::onClick(const ChatMessage& original, const QString& part, QWidget* host,
                                const KIMUIKitElementContext& context) {
    const ChatMessage message = effectiveMessage(original);
    if (part.startsWith(QLatin1String("reaction"))) {
        KIMUIKitMessageReactionShowPanel::onClick(message, part, host, context);
        return;
    }
    // Every tap on the box opens the popup, also on the failure view: it never closes the page
    // the list is on.
    if (part == QLatin1String("image")) openPopup(message, host);
}

// Tries the chosen local file, then the location the store knows, then the first variant's file,
// then a web address, and shows a notice if none can be used.
void KIMUIKitImageElem::openPopup(const ChatMessage& message, QWidget* host) {
    const Source source = chooseSource(message);
    const QString ownCopy = message.imageElem ? message.imageElem->path : QString();
    if (source.kind == SourceKind::localFile) {
        const QString path = !source.originPath.isEmpty() ? source.originPath : source.previewPath;
        KUIKitWidePopup::showMedia(
            host, [path, ownCopy]() { KIMUIKitMediaFiles::openDownloadedFile(path, ownCopy); },
            path, std::nullopt);
        return;
    }
    auto* store = serviceLocator.get<KUIChatGlobalModel>();
    QString downloaded = store ? store->getFileMessageLocation(message.msgID) : QString();
    if (downloaded.isEmpty() && message.imageElem && !message.imageElem->imageList.isEmpty())
        downloaded = message.imageElem->imageList.first().localUrl.value_or(QString());
    const QString msgID = message.msgID;
    // The location is looked up again when the action runs, because the download may have finished
    // while the popup was open; the path known now is the fallback.
    const auto openInNewWindow = [msgID, downloaded, ownCopy, host = QPointer<QWidget>(host)]() {
        // No context object is given, so this runs even if the element is gone by then; it
        // therefore captures values only.
        QTimer::singleShot(0, [msgID, downloaded, ownCopy]() {
            auto* globalModel = serviceLocator.get<KUIChatGlobalModel>();
            QString path = globalModel ? globalModel->getFileMessageLocation(msgID) : QString();
            if (path.isEmpty()) path = downloaded;
            if (KIMUIKitMediaFiles::exists(path)) {
                KIMUIKitMediaFiles::openDownloadedFile(path, ownCopy);
            } else {
                notifyInfo(kDownloadingOrigin);
            }
        });
    };
    if (KIMUIKitMediaFiles::exists(downloaded)) {
        KUIKitWidePopup::showMedia(host, openInNewWindow, downloaded, std::nullopt);
        return;
    }
    // The source's kind is not looked at here, so an own message whose box is still a placeholder
    // can show its network picture in the popup.
    const auto preview = previewVariant(message);
    const auto origin = originVariant(message);
    const QString url =
        preview && !preview->url.isEmpty() ? preview->url : (origin ? origin->url : QString());
    const auto web = KIMUIKitMediaFiles::webUrl(url);
    if (web) {
        KUIKitWidePopup::showMedia(host, openInNewWindow, std::nullopt, web->toString());
        return;
    }
    notifyInfo(kDownloading);
}

void KIMUIKitImageElem::onShown(const ChatMessage& message, const KIMUIKitElementContext&) {
    const QString key = messageKey(message);
    if (m_initialised.contains(key)) return;
    // Marked before the work starts, so a row shown again meanwhile does not start a second round.
    m_initialised.insert(key);
    initImages(message);
}

// Takes the message by value: the coroutine goes on after its caller has returned, when a
// reference would dangle.
QCoro::Task<> KIMUIKitImageElem::initImages(ChatMessage message) {
    const QString previewLocal = localOf(previewVariant(message));
    const QString bigLocal = localOf(firstOfType(message, 1));
    const QString originLocal = localOf(originVariant(message));
    if (message.msgID.isEmpty()) co_return;
    auto* service = serviceLocator.get<MessageService>();
    if (service == nullptr) co_return;
    // m_loadContext is a member, so this pointer turns null when the element is destroyed. It has
    // to be tested after the wait before any member is touched.
    const QPointer<QObject> alive(&m_loadContext);
    if (!message.imageElem || message.imageElem->imageList.isEmpty()) {
        // GCC 12: named locals before co_await (see README, Contributing)
        const QString msgID = message.msgID;
        const auto online = co_await service->getMessageOnlineUrl(msgID);
        if (!alive) co_return;
        if (online.data && online.data->imageElem) {
            // effectiveMessage reads this entry for messages whose own variant list is empty.
            m_onlineImages.insert(messageKey(message), *online.data->imageElem);
            // The store's copy takes the addresses (its list then lays the row out again).
            if (!KIMUIKitMessageLocalData::storeOnlineImage(message, *online.data->imageElem))
                repaint(message);
        }
    }
    // Pairs each image type with its known local path. The downloads are requested in this order
    // and are not awaited.
    const std::pair<int, QString> downloads[] = {
        {1, bigLocal}, {2, previewLocal}, {0, originLocal}};
    for (const auto& [type, local] : downloads)
        if (!fileExists(local)) service->downloadMessage(type, false, message.msgID);
}
