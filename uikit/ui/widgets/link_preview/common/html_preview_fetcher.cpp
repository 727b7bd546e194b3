#include "ui/widgets/link_preview/common/html_preview_fetcher.h"

#include "clock.h"
#include "ui/widgets/image_cache.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

Q_LOGGING_CATEGORY(lcPreview, "lumora.kit.linkpreview")

namespace {

QNetworkAccessManager& network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

}  // namespace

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
