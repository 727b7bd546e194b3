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

    // What `parse` hands to the HTML parser, out of a decoded page: its meta tags (at most
    // kMaxAttributes attributes each) and title texts, up to the first tag that has no place in
    // a head, as HTML's tokeniser reads tags, attribute values, comments and the text of title,
    // script and style. Reading stops at the first "<body" and after kMaxHeadChars characters
    // in any case. Every "<" in the result opens one of those tags, so nothing in it nests, and
    // the parser's time stays linear: a page of 100,000 "<div>"s, or of one tag with 60,000
    // attributes, would keep it busy for minutes.
    // http or https with a host: the only pages fetched and pictures shown.
    static bool isWebUrl(const QUrl& url);

    static constexpr qsizetype kMaxHeadChars = 256 * 1024;
    static constexpr int kMaxAttributes = 32;
    static QString headTags(QStringView page);
};
