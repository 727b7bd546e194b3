/*
 * Brings media addresses into one https form and, for outside input, admits only web URLs.
 * normalizeMediaUrl() sorts out local paths and foreign schemes first, then completes the scheme
 * and swaps the host; remoteMediaUrl() builds on it and filters the result. The host pair and its
 * generation counter are process-wide state, changed together by setMediaHostRewrite().
 */
#include "ui/utils/normalize_media_url.h"

#include <QRegularExpression>

namespace {

struct HostRewrite {
    QString from;
    QString to;
};

HostRewrite& hostRewrite() {
    static HostRewrite rewrite;
    return rewrite;
}

quint64& hostRewriteGeneration() {
    static quint64 generation = 0;
    return generation;
}

bool isHttpScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// "/home/a.png" is a file here, while "//cdn.example.com/a.png" is a protocol-relative address.
bool isLocalPath(const QString& text) {
    if (text.startsWith(u'/')) return !text.startsWith(QLatin1String("//"));
    // The slash after the colon is required: "C:/a.png" matches, "C:a.png" does not.
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drivePath.match(text).hasMatch() || text.startsWith(QLatin1String("\\\\"));
}

}  // namespace

QString normalizeMediaUrl(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return trimmed;
    if (isLocalPath(trimmed)) return trimmed;

    const QUrl parsed(trimmed, QUrl::TolerantMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !isHttpScheme(parsed.scheme())) {
        return trimmed;
    }

    QString candidate;
    if (!parsed.isValid() || parsed.scheme().isEmpty()) {
        candidate = trimmed.startsWith(QLatin1String("//")) ? QStringLiteral("https:") + trimmed
                                                            : QStringLiteral("https://") + trimmed;
    } else {
        candidate = trimmed;
    }

    QUrl url(candidate, QUrl::TolerantMode);
    if (!url.isValid()) return candidate;
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        url.setScheme(QStringLiteral("https"));
    }
    const HostRewrite& rewrite = hostRewrite();
    // Both hosts must be set, and the whole host must match, so subdomains of it stay as they are.
    if (!rewrite.from.isEmpty() && !rewrite.to.isEmpty() &&
        url.host().compare(rewrite.from, Qt::CaseInsensitive) == 0) {
        url.setHost(rewrite.to);
    }
    return url.toString(QUrl::FullyEncoded);
}

std::optional<QUrl> remoteMediaUrl(const QString& address) {
    const QString normalized = normalizeMediaUrl(address);
    // Normalising lets local paths and other schemes through unchanged, so they are refused here
    // and by the scheme check below.
    if (normalized.isEmpty() || isLocalPath(normalized)) return std::nullopt;
    const QUrl url(normalized, QUrl::StrictMode);
    if (!url.isValid() || !isHttpScheme(url.scheme()) || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

void setMediaHostRewrite(const QString& genericHost, const QString& bucketHost) {
    hostRewrite() = HostRewrite{genericHost.trimmed(), bucketHost.trimmed()};
    // Counts every call, even one that sets the same hosts again.
    ++hostRewriteGeneration();
}

quint64 mediaHostRewriteGeneration() {
    return hostRewriteGeneration();
}
