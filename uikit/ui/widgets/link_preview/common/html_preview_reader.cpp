#include "ui/widgets/link_preview/common/html_preview_fetcher.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <gumbo.h>
#include <vector>

// The reading half of the fetcher: no network, so the fuzz target of tests/fuzz builds it alone.

namespace {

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

bool isHtmlSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isAsciiAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Tag names compare in ASCII only, as HTML's do: "<ſcript>" is no script.
bool sameTagName(QStringView name, QLatin1StringView wanted) {
    if (name.size() != wanted.size()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name.at(i).unicode();
        if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
        if (c != char16_t(wanted.at(i).unicode())) return false;
    }
    return true;
}

struct TagEnd {
    qsizetype end = -1;      // just past the tag's ">", or -1 when the text ends inside the tag
    qsizetype keptEnd = -1;  // where the attributes that are kept end
};

// Reads a tag's attributes from just past its name the way HTML's tokeniser does: only a quote
// right after "=" opens a quoted value, and the first ">" outside one ends the tag (so in
// `<meta a=b"c>` the quote is part of the value). Past `maxAttributes` attributes `keptEnd` stops.
TagEnd readTag(QStringView text, qsizetype pos, int maxAttributes) {
    enum class In { BeforeName, Name, AfterName, BeforeValue, Quoted, Unquoted };
    In state = In::BeforeName;
    QChar quote;
    int attributes = 0;
    TagEnd tag;
    const auto startAttribute = [&](qsizetype at) {
        state = In::Name;
        if (++attributes > maxAttributes && tag.keptEnd < 0) tag.keptEnd = at;
    };
    for (; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (c == u'>' && state != In::Quoted) {
            tag.end = pos + 1;
            if (tag.keptEnd < 0) tag.keptEnd = pos;
            return tag;
        }
        switch (state) {
            case In::BeforeName:  // also after a quoted value and after "/"
                if (!isHtmlSpace(c) && c != u'/') startAttribute(pos);
                break;
            case In::Name:
                if (c == u'=') {
                    state = In::BeforeValue;
                } else if (c == u'/') {
                    state = In::BeforeName;
                } else if (isHtmlSpace(c)) {
                    state = In::AfterName;
                }
                break;
            case In::AfterName:
                if (c == u'=') {
                    state = In::BeforeValue;
                } else if (c == u'/') {
                    state = In::BeforeName;
                } else if (!isHtmlSpace(c)) {
                    startAttribute(pos);
                }
                break;
            case In::BeforeValue:
                if (c == u'"' || c == u'\'') {
                    quote = c;
                    state = In::Quoted;
                } else if (!isHtmlSpace(c)) {
                    state = In::Unquoted;
                }
                break;
            case In::Quoted:
                if (c == quote) state = In::BeforeName;
                break;
            case In::Unquoted:
                if (isHtmlSpace(c)) state = In::BeforeName;
                break;
        }
    }
    return tag;
}

// Where a comment that opens at `pos` ("<!--") ends, just past it, or -1. The opening dashes
// may close it as well: "<!-->" and "<!--->" are whole (empty) comments, as is "--!>" an end.
qsizetype commentEnd(QStringView text, qsizetype pos) {
    const qsizetype body = pos + 4;
    if (text.sliced(body).startsWith(u'>')) return body + 1;
    if (text.sliced(body).startsWith(u"->")) return body + 2;
    for (qsizetype dash = text.indexOf(u"--", body); dash >= 0;
         dash = text.indexOf(u"--", dash + 1)) {
        const QStringView rest = text.sliced(dash + 2);
        if (rest.startsWith(u'>')) return dash + 3;
        if (rest.startsWith(u"!>")) return dash + 4;
    }
    return -1;
}

// Whether `name` is at `at`, ended by white space, "/" or ">" (as where an end tag closes text).
bool tagNameAt(QStringView text, qsizetype at, QLatin1StringView name) {
    if (at + name.size() >= text.size()) return false;
    const QChar after = text.at(at + name.size());
    return sameTagName(text.sliced(at, name.size()), name) &&
           (isHtmlSpace(after) || after == u'/' || after == u'>');
}

// Where the text of a title or style element ends: at the first "</name" followed by white
// space, "/" or ">", or -1.
qsizetype rawTextEnd(QStringView text, qsizetype from, QLatin1StringView name) {
    for (qsizetype close = text.indexOf(u"</", from); close >= 0;
         close = text.indexOf(u"</", close + 2)) {
        if (tagNameAt(text, close + 2, name)) return close;
    }
    return -1;
}

// Where a script's text ends: at the first "</script" followed by white space, "/" or ">" -
// but after a "<!--" in it, a "<script" opens a nested one whose "</script" does not end it,
// until "-->" (HTML's escaped and double-escaped script states).
qsizetype scriptEnd(QStringView text, qsizetype pos) {
    static constexpr QLatin1StringView kScriptName("script");
    const auto scriptAt = [text](qsizetype at) { return tagNameAt(text, at, kScriptName); };
    enum class In { Data, Escaped, DoubleEscaped };
    In state = In::Data;
    int dashes = 0;
    for (; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (c == u'-') {
            ++dashes;
            continue;
        }
        const bool afterDashes = dashes >= 2;
        dashes = 0;
        if (c == u'>' && afterDashes && state != In::Data) {
            state = In::Data;
            continue;
        }
        if (c != u'<') continue;
        const bool endTag = pos + 1 < text.size() && text.at(pos + 1) == u'/';
        if (state == In::DoubleEscaped) {
            if (endTag && scriptAt(pos + 2)) {
                state = In::Escaped;
                pos += 1 + kScriptName.size();
            }
        } else if (endTag && scriptAt(pos + 2)) {
            return pos;
        } else if (state == In::Data && text.sliced(pos + 1).startsWith(u"!--")) {
            state = In::Escaped;
            pos += 3;
            dashes = 2;
        } else if (state == In::Escaped && scriptAt(pos + 1)) {
            state = In::DoubleEscaped;
            pos += kScriptName.size();
        }
    }
    return -1;
}

// Text for the parser: "<" becomes "&lt;", which reads back as the same character in text and
// attribute values alike, so no tag can start in it.
void appendInert(QString& out, QStringView text) {
    for (const QChar c : text) {
        if (c == u'<') {
            out += QLatin1String("&lt;");
        } else {
            out += c;
        }
    }
}

}  // namespace

bool HtmlPreviewFetcher::isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString HtmlPreviewFetcher::headTags(QStringView page) {
    static constexpr QLatin1StringView kPassed[] = {
        QLatin1StringView("html"), QLatin1StringView("head"), QLatin1StringView("link"),
        QLatin1StringView("base")};
    static constexpr QLatin1StringView kTitle("title"), kMeta("meta"), kScript("script"),
        kStyle("style");
    qsizetype limit = qMin(page.size(), kMaxHeadChars);
    if (limit > 0 && limit < page.size() && page.at(limit - 1).isHighSurrogate()) --limit;
    const qsizetype body =
        page.first(limit).indexOf(QLatin1StringView("<body"), 0, Qt::CaseInsensitive);
    const QStringView text = page.first(body >= 0 ? body : limit);

    QString out;
    qsizetype pos = 0;
    // Moves on to `to`; false when the text ends first.
    const auto skipTo = [&pos](qsizetype to) {
        pos = to;
        return to >= 0;
    };
    const auto past = [](qsizetype found) { return found < 0 ? found : found + 1; };
    while ((pos = text.indexOf(u'<', pos)) >= 0) {
        const qsizetype next = pos + 1;
        const QChar c = next < text.size() ? text.at(next) : QChar();
        if (c == u'!') {
            // A comment; else a doctype or a bogus comment, which end at the first ">".
            const bool comment = text.sliced(next + 1).startsWith(u"--");
            if (!skipTo(comment ? commentEnd(text, pos) : past(text.indexOf(u'>', next)))) break;
            continue;
        }
        if (c == u'?') {
            if (!skipTo(past(text.indexOf(u'>', next)))) break;
            continue;
        }
        const bool closing = c == u'/';
        const qsizetype nameStart = closing ? next + 1 : next;
        if (nameStart >= text.size()) break;
        if (!isAsciiAlpha(text.at(nameStart))) {
            if (!closing) {
                pos = next;  // a "<" of the text
            } else if (text.at(nameStart) == u'>') {
                pos = nameStart + 1;                                    // "</>" is nothing
            } else if (!skipTo(past(text.indexOf(u'>', nameStart)))) {  // a bogus comment
                break;
            }
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < text.size() && !isHtmlSpace(text.at(nameEnd)) &&
               text.at(nameEnd) != u'/' && text.at(nameEnd) != u'>')
            ++nameEnd;
        const QStringView name = text.sliced(nameStart, nameEnd - nameStart);
        const bool isMeta = sameTagName(name, kMeta), isTitle = sameTagName(name, kTitle);
        const bool rawText = isTitle || sameTagName(name, kScript) || sameTagName(name, kStyle);
        if (!closing && !isMeta && !rawText &&
            std::none_of(std::begin(kPassed), std::end(kPassed),
                         [name](QLatin1StringView passed) { return sameTagName(name, passed); }))
            break;  // the first tag that has no place in a head: the head is over
        const TagEnd tag = readTag(text, nameEnd, kMaxAttributes);
        if (tag.end < 0) break;
        if (!closing && isMeta) {
            out += u'<';
            appendInert(out, text.sliced(pos + 1, tag.keptEnd - pos - 1));
            out += u'>';
        }
        pos = tag.end;
        if (closing || !rawText) continue;
        const QLatin1StringView rawName = isTitle                      ? kTitle
                                          : sameTagName(name, kScript) ? kScript
                                                                       : kStyle;
        const qsizetype close =
            rawName == kScript ? scriptEnd(text, pos) : rawTextEnd(text, pos, rawName);
        if (isTitle) {
            out += QLatin1String("<title>");
            appendInert(out, close >= 0 ? text.sliced(pos, close - pos) : text.sliced(pos));
            out += QLatin1String("</title>");
        }
        if (!skipTo(close)) break;
    }
    return out;
}

PagePreview HtmlPreviewFetcher::parse(const QByteArray& html, const QUrl& pageUrl,
                                      const QByteArray& contentType) {
    PagePreview preview;
    if (html.isEmpty()) return preview;
    const QByteArray text = headTags(decodePage(html, contentType)).toUtf8();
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
