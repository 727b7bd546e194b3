#include "ui/widgets/link_preview/common/link_utils.h"

#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_message_local_data.h"
#include "ui/widgets/link_preview/common/html_preview_fetcher.h"
#include "ui/widgets/snack_bar.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <qcoro/qcorotimer.h>

#include <chrono>

Q_LOGGING_CATEGORY(lcLinks, "lumora.kit.links")

namespace {

LinkUtils::UrlOpener& urlOpener() {
    static LinkUtils::UrlOpener opener;
    return opener;
}

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QCoro::Task<> nothingToStore() {
    co_return;
}

// The preview goes into the message's newest local data (a translation stored meanwhile stays),
// in memory at once whatever becomes of storing it: the card shows now, and a chat client that
// refuses to store it loses it only with the message record. Later than the fetch's own turn, as
// the list may be laying its rows out.
QCoro::Task<> storePreviewLinks(ChatMessage message, LocalCustomDataModel preview,
                                LinkUtils::UpdatedCallback onUpdated) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Made and started outside the await: GCC 12 destroys temporaries of an awaited call twice.
    KIMUIKitMessageLocalData::LocalDataChange change = [preview](const QString& current) {
        return LocalCustomDataModel::withLinkPreview(current, preview);
    };
    QCoro::Task<std::optional<ChatMessage>> writing =
        KIMUIKitMessageLocalData::writeDeviceData(std::move(message), std::move(change));
    const std::optional<ChatMessage> stored = co_await std::move(writing);
    if (stored && onUpdated) onUpdated(*stored);
}

}  // namespace

const QRegularExpression& LinkUtils::urlReg() {
    static const QRegularExpression pattern(QStringLiteral(
        "(?:[Hh][Tt][Tt][Pp]://|[Hh][Tt][Tt][Pp][Ss]://|[Ww]{3}.|[Ww][Aa][Pp].|[Ff][Tt][Pp].|"
        "[Ff][Ii][Ll][Ee].)"
        "[a-zA-Z0-9\\-+&@#/%?=~_|!:,.;]+"
        "[a-zA-Z0-9\\-+&@#/%=~_|]"));
    return pattern;
}

QStringList LinkUtils::getURLMatches(const QString& text) {
    QStringList matches;
    auto it = urlReg().globalMatch(text);
    while (it.hasNext()) matches.append(it.next().captured(0));
    return matches;
}

QString LinkUtils::markUrls(const QString& text) {
    QString marked;
    qsizetype last = 0;
    auto it = urlReg().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        marked += text.mid(last, match.capturedStart() - last);
        marked += kUrlMarker + match.captured(0) + kUrlMarker;
        last = match.capturedEnd();
    }
    marked += text.mid(last);
    return marked;
}

QCoro::Task<QList<LocalCustomDataModel>> LinkUtils::getURLPreview(QStringList urls) {
    // Every fetch starts now; they are collected in order afterwards.
    std::vector<QCoro::Task<PagePreview>> fetches;
    fetches.reserve(urls.size());
    for (const QString& url : urls) {
        const QString address =
            url.contains(QLatin1String("http")) ? url : QStringLiteral("http://") + url;
        const QUrl pageUrl(address, QUrl::TolerantMode);
        fetches.push_back(HtmlPreviewFetcher::fetch(pageUrl));
    }
    QList<LocalCustomDataModel> previews;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const PagePreview page = co_await fetches[size_t(i)];
        LocalCustomDataModel preview;
        preview.url = urls.at(i);
        preview.title = page.title;
        preview.description = page.description;
        preview.image = page.image;
        previews.append(preview);
    }
    co_return previews;
}

QCoro::Task<> LinkUtils::saveToLocalAndUpdate(ChatMessage& message,
                                              const LocalCustomDataModel& preview,
                                              UpdatedCallback onUpdated) {
    // Not a coroutine itself: the message record is updated before this returns, and only a
    // copy travels on to the storing step.
    if (message.msgID.isEmpty()) return nothingToStore();
    const std::optional<QString> merged =
        LocalCustomDataModel::withLinkPreview(message.localCustomData, preview);
    if (!merged) return nothingToStore();
    if (*merged == message.localCustomData) return nothingToStore();
    ChatMessage before = message;
    message.localCustomData = *merged;
    return storePreviewLinks(std::move(before), preview, std::move(onUpdated));
}

QUrl LinkUtils::withScheme(const QUrl& url) {
    if (!url.scheme().isEmpty()) return url;
    return QUrl(QStringLiteral("http://") + url.toString(), QUrl::TolerantMode);
}

std::optional<QUrl> LinkUtils::openableUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QUrl url(trimmed, QUrl::TolerantMode);
    // "www.a.com:8080/x" reads as scheme "www.a.com"; an address without "//" has no scheme.
    if (!url.scheme().isEmpty() && !isWebScheme(url.scheme().toLower()) &&
        !trimmed.contains(QLatin1String("://")) && url.scheme().contains(QLatin1Char('.'))) {
        url = QUrl(QStringLiteral("http://") + trimmed, QUrl::TolerantMode);
    }
    url = withScheme(url);
    if (!url.isValid() || !isWebScheme(url.scheme().toLower()) || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

bool LinkUtils::launchURL(QWidget* context, const QString& text) {
    const std::optional<QUrl> url = openableUrl(text);
    if (!url) {
        qCInfo(lcLinks) << "refused to open an address that is not http or https";
        KUIKitSnackBar::show(context, kCannotOpenText);
        return false;
    }
    const UrlOpener& opener = urlOpener();
    if (opener) {
        opener(*url);
    } else {
        QDesktopServices::openUrl(*url);
    }
    return true;
}

void LinkUtils::setUrlOpener(UrlOpener opener) {
    urlOpener() = std::move(opener);
}

QColor LinkUtils::hexToColor() {
    QColor colour = QColor::fromRgb(QStringLiteral("015fff").toUInt(nullptr, 16));
    colour.setAlpha(255);
    return colour;
}
