#include "ui/widgets/link_preview/common/html_preview_fetcher.h"

#include "clock.h"
#include "ui/widgets/image_cache.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <gumbo.h>
#include <vector>

Q_LOGGING_CATEGORY(lcPreview, "lumora.kit.linkpreview")

namespace {

QNetworkAccessManager& network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString collapsed(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return QString(text).replace(spaces, QStringLiteral(" ")).trimmed();
}

QString utf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QString attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? utf8(found->value) : QString();
}

QString textOf(const GumboNode* node) {
    QString text;
    std::vector<const GumboNode*> stack{node};
    while (!stack.empty()) {
        const GumboNode* current = stack.back();
        stack.pop_back();
        if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_WHITESPACE ||
            current->type == GUMBO_NODE_CDATA) {
            text += utf8(current->v.text.text);
        } else if (current->type == GUMBO_NODE_ELEMENT) {
            const GumboVector& children = current->v.element.children;
            for (unsigned i = children.length; i > 0; --i) {
                stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
            }
        }
    }
    return text;
}

// The page's text: the charset its Content-Type names, else what the page itself declares,
// else UTF-8.
QString decodePage(const QByteArray& html, const QByteArray& contentType) {
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(QString::fromLatin1(contentType));
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid()) return decoder.decode(html);
    }
    QStringDecoder fromPage = QStringDecoder::decoderForHtml(html);
    if (fromPage.isValid()) return fromPage.decode(html);
    return QString::fromUtf8(html);
}

// The part of a page before its first tag that does not belong in a head: title and meta tags
// live there, and nothing in it nests. Parsing more would let a page of nothing but "<div>"s
// (100,000 deep in 512 KiB) keep gumbo busy for minutes. Comments, quoted attribute values and
// the text of title, script and style are skipped as the parser would.
QString headPart(const QString& page) {
    static const QSet<QString> headTags{QStringLiteral("html"),   QStringLiteral("head"),
                                        QStringLiteral("title"),  QStringLiteral("meta"),
                                        QStringLiteral("link"),   QStringLiteral("base"),
                                        QStringLiteral("script"), QStringLiteral("style")};
    const qsizetype size = page.size();
    qsizetype pos = 0;
    while ((pos = page.indexOf(u'<', pos)) >= 0) {
        if (page.mid(pos, 4) == QLatin1String("<!--")) {
            const qsizetype end = page.indexOf(QLatin1String("-->"), pos + 4);
            if (end < 0) return page;
            pos = end + 3;
            continue;
        }
        const bool closing = pos + 1 < size && page.at(pos + 1) == u'/';
        qsizetype nameEnd = pos + (closing ? 2 : 1);
        if (nameEnd >= size || !page.at(nameEnd).isLetter()) {
            pos += 1;
            continue;
        }
        while (nameEnd < size && (page.at(nameEnd).isLetterOrNumber() || page.at(nameEnd) == u'-'))
            ++nameEnd;
        const QString name =
            page.mid(pos + (closing ? 2 : 1), nameEnd - pos - (closing ? 2 : 1)).toLower();
        if (!closing && !headTags.contains(name)) return page.left(pos);
        // The tag's end: the first ">" outside a quoted attribute value.
        QChar quote;
        qsizetype end = nameEnd;
        for (; end < size; ++end) {
            const QChar c = page.at(end);
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                break;
            }
        }
        if (end >= size) return page;
        pos = end + 1;
        if (!closing && (name == QLatin1String("title") || name == QLatin1String("script") ||
                         name == QLatin1String("style"))) {
            const qsizetype close =
                page.indexOf(QStringLiteral("</") + name, pos, Qt::CaseInsensitive);
            if (close < 0) return page;
            pos = close;
        }
    }
    return page;
}

}  // namespace

PagePreview HtmlPreviewFetcher::parse(const QByteArray& html, const QUrl& pageUrl,
                                      const QByteArray& contentType) {
    PagePreview preview;
    if (html.isEmpty()) return preview;
    const QByteArray text = headPart(decodePage(html, contentType)).toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // errors are not needed, and recording them costs per open element
    GumboOutput* output = gumbo_parse_with_options(&options, text.constData(), size_t(text.size()));
    if (!output) return preview;

    QString titleTag;
    QString ogTitle, twitterTitle, ogDescription, metaDescription, twitterDescription;
    QString ogImage, twitterImage;
    // Walked with an explicit stack: a hostile page may nest as deep as it likes.
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_TITLE && titleTag.isEmpty()) {
            titleTag = textOf(node);
        } else if (element.tag == GUMBO_TAG_META) {
            const QString key =
                (attribute(element, "property") + u' ' + attribute(element, "name")).toLower();
            const QString content = attribute(element, "content");
            const QStringList keys = key.split(u' ', Qt::SkipEmptyParts);
            const auto set = [&keys, &content](const char* name, QString& slot) {
                if (slot.isEmpty() && keys.contains(QLatin1String(name))) slot = content;
            };
            set("og:title", ogTitle);
            set("twitter:title", twitterTitle);
            set("og:description", ogDescription);
            set("description", metaDescription);
            set("twitter:description", twitterDescription);
            set("og:image", ogImage);
            set("og:image:url", ogImage);
            set("og:image:secure_url", ogImage);
            set("twitter:image", twitterImage);
        }
        const GumboVector& children = element.children;
        for (unsigned i = children.length; i > 0; --i) {
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }
    gumbo_destroy_output(&options, output);

    const auto first = [](std::initializer_list<QString> values) {
        for (const QString& value : values) {
            const QString clean = collapsed(value);
            if (!clean.isEmpty()) return clean;
        }
        return QString();
    };
    preview.title = first({ogTitle, twitterTitle, titleTag});
    preview.description = first({ogDescription, metaDescription, twitterDescription});
    const QString image = first({ogImage, twitterImage});
    if (!image.isEmpty()) {
        const QUrl resolved = pageUrl.resolved(QUrl(image, QUrl::TolerantMode));
        // The card loads the picture through the image cache, which takes web addresses only.
        if (isWebUrl(resolved)) preview.image = resolved.toString(QUrl::FullyEncoded);
    }
    return preview;
}

QCoro::Task<PagePreview> HtmlPreviewFetcher::fetch(QUrl url) {
    if (!isWebUrl(url)) co_return PagePreview{};

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
    if (url.scheme().toLower() == QLatin1String("https")) {
        request.setSslConfiguration(ImageCache::instance().tlsConfiguration());
    }
    QNetworkReply* reply = network().get(request);

    // Only the start of a page is read: the head, where title and meta tags live, comes first.
    QByteArray body;
    bool cut = false;
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, &body, &cut]() {
        if (cut) return;
        body += reply->read(kMaxPageBytes - body.size());
        if (body.size() >= kMaxPageBytes) {
            cut = true;
            reply->abort();
        }
    });
    ClockTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &ClockTimer::timeout, reply, [reply]() { reply->abort(); });
    timeout.start(kTimeoutMs);

    co_await reply;
    timeout.stop();
    // The handler above refers to this frame's locals; the reply outlives the frame a little.
    QObject::disconnect(reply, &QIODevice::readyRead, nullptr, nullptr);
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool complete = reply->error() == QNetworkReply::NoError;
    if ((!complete && !cut) || status < 200 || status > 299 || !isWebUrl(reply->url())) {
        qCDebug(lcPreview) << "no preview:" << reply->error() << status;
        co_return PagePreview{};
    }
    if (!cut) body += reply->read(kMaxPageBytes - body.size());
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QUrl pageUrl = reply->url();
    // Parsing half a megabyte is no work for the UI thread. (The future is a named local: GCC 12
    // frees a lambda temporary inside a co_await expression twice.)
    QFuture<PagePreview> parsing = QtConcurrent::run(
        [body, pageUrl, contentType]() { return parse(body, pageUrl, contentType); });
    const PagePreview preview = co_await parsing;
    co_return preview;
}
