#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

// What a web page says about itself for a link card.
struct PagePreview {
    QString title;
    QString description;
    QString image;  // absolute http/https address, or ""

    bool operator==(const PagePreview&) const = default;
};

// Fetches a page and reads its title, description and picture address. Pages come from links in
// other users' messages, so: http and https only, at most 512 KiB of the page is read, the fetch
// gives up after 15 s (on the clock in force), the HTML is only parsed (gumbo) and nothing in it
// is ever run, and every failure gives an empty preview instead of an error.
class HtmlPreviewFetcher {
public:
    static constexpr qint64 kMaxPageBytes = 512 * 1024;
    static constexpr int kTimeoutMs = 15000;

    static QCoro::Task<PagePreview> fetch(QUrl url);

    // Reads the preview out of (the start of) an HTML page; relative picture addresses are
    // resolved against `pageUrl`. `contentType` may name the charset.
    static PagePreview parse(const QByteArray& html, const QUrl& pageUrl,
                             const QByteArray& contentType = {});
};
