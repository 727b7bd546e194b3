/*
 * Shows a sticker picture, taken either from the web through the shared image cache or from the
 * packaged resources. pictureFor picks the source, contentSize turns the picture into a box, and
 * sizeFor, paint and hitTest hand that same box to the reaction wrapper, so layout, drawing and
 * clicks agree. A network picture that is not cached yet comes back null, which paint shows as a
 * loading box until the load's callback asks for a repaint.
 */
#include "kim_uikit_chat_face_elem.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_wrapper.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "kim_uikit_media_files.h"
#include "ui/widgets/image_cache.h"

#include <QPainter>

KIMUIKitFaceElem::KIMUIKitFaceElem(QObject* context) : m_context(context) {}

QString KIMUIKitFaceElem::networkSource(const QString& path) {
    const auto url = KIMUIKitMediaFiles::webUrl(path);
    return url ? url->toString() : QString();
}

// Without a model the prefix and suffix stay empty and the path is used alone.
QString KIMUIKitFaceElem::assetPath(const QString& path, const KIMUIKitElementContext& context) {
    QString prefix;
    QString suffix;
    if (context.model) {
        prefix = context.model->chatConfig().facePathPrefixFor(path);
        suffix = context.model->chatConfig().facePathSuffixFor(path);
    }
    QString asset = prefix + path + suffix;
    // A result that is already a resource path is kept. Otherwise leading slashes go before ":/"
    // is added: "//faces/a.png" becomes ":/faces/a.png".
    if (asset.startsWith(QLatin1String(":/"))) return asset;
    while (asset.startsWith(QLatin1Char('/'))) asset.remove(0, 1);
    return QStringLiteral(":/") + asset;
}

int KIMUIKitFaceElem::maxSide(const KIMUIKitElementContext& context) {
    // A window 1000 px wide allows 100 px on desktop and 300 px otherwise; the fraction is cut
    // off.
    return static_cast<int>(context.windowSize.width() * (context.isDesktop ? 0.1 : 0.3));
}

QPixmap KIMUIKitFaceElem::pictureFor(const ChatMessage& message,
                                     const KIMUIKitElementContext& context) {
    const QString path = message.faceElem ? message.faceElem->data : QString();
    if (isFromNetwork(path)) {
        const QString source = networkSource(path);
        // A path that begins with "http" but gives no web address ends here with a null picture;
        // the packaged assets are not tried for it.
        if (source.isEmpty()) return QPixmap();
        const QUrl url(source);
        if (auto cached = ImageCache::instance().cached(url, 0)) return *cached;
        // The callback runs after this call has returned, so it holds its own copy of the message
        // rather than the reference.
        const ChatMessage copy = message;
        ImageCache::instance().load(url, 0, &m_loadContext,
                                    [this, copy](const QPixmap&) { repaint(copy); });
        return QPixmap();
    }
    const QString asset = assetPath(path, context);
    // The key is the finished asset path, so the same sticker name under another prefix or suffix
    // gets its own entry.
    const auto it = m_assets.constFind(asset);
    if (it != m_assets.constEnd()) return *it;
    const QPixmap picture(asset);
    m_assets.insert(asset, picture);
    return picture;
}

QSize KIMUIKitFaceElem::contentSize(const ChatMessage& message,
                                    const KIMUIKitElementContext& context) {
    const int side = maxSide(context);
    const QPixmap picture = pictureFor(message, context);
    QSize size = picture.isNull() ? QSize(side, side) : picture.size();
    // Pictures are shrunk but never enlarged: 400x200 with a side of 100 becomes 100x50, and the
    // margins then make it 120x70.
    if (size.width() > side || size.height() > side) size.scale(side, side, Qt::KeepAspectRatio);
    return size + QSize(2 * kMargin, 2 * kMargin);
}

QSize KIMUIKitFaceElem::sizeFor(const ChatMessage& message, int,
                                const KIMUIKitElementContext& context) {
    return KIMUIKitMessageReactionWrapper::sizeFor(contentSize(message, context), message, context);
}

void KIMUIKitFaceElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                             const KIMUIKitElementContext& context) {
    const QSize content = contentSize(message, context);
    const QPixmap picture = pictureFor(message, context);
    KIMUIKitMessageReactionWrapper::paint(
        painter, rect, content, message, context, [&](const QRect& box) {
            const QRect inner = box.adjusted(kMargin, kMargin, -kMargin, -kMargin);
            if (picture.isNull()) {
                KIMUIKitElementStyle::paintLoadingBox(
                    painter, inner, KIMUIKitElementStyle::weakDivider(context.theme), 1,
                    KIMUIKitElementStyle::weakText(context.theme), 5);
                return;
            }
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(inner, picture);
        });
}

QString KIMUIKitFaceElem::hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                                  const KIMUIKitElementContext& context) {
    const QString reaction = KIMUIKitMessageReactionWrapper::hitTestReactions(
        rect, contentSize(message, context), message, pos, context);
    // Reactions are asked first because they lie inside the same rect, which would otherwise
    // report them as content.
    if (!reaction.isEmpty()) return reaction;
    return rect.contains(pos) ? QStringLiteral("content") : QString();
}

void KIMUIKitFaceElem::onClick(const ChatMessage& message, const QString& part, QWidget* host,
                               const KIMUIKitElementContext& context) {
    if (part.startsWith(QLatin1String("reaction")))
        KIMUIKitMessageReactionShowPanel::onClick(message, part, host, context);
}
