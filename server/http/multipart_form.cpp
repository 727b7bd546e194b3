/*
 * Splits a form body into parts by searching for the boundary taken from the content type. parse()
 * walks from delimiter to delimiter, reads the header lines of each part and copies the bytes
 * between. Quoted header parameters go through parameter() and unquote(), for the boundary as well
 * as for the field names. One bad part discards the whole result.
 */
#include "multipart_form.h"

namespace lumora::server {

namespace {

QByteArray unquote(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
        value.replace("\\\"", "\"");
        value.replace("\\\\", "\\");
    }
    return value;
}

// The parameters of a header value: `form-data; name="image"; filename="a.jpg"`.
std::optional<QByteArray> parameter(const QByteArray& header, const QByteArray& key) {
    // Split at semicolons outside quotes.
    bool quoted = false;
    // start marks the beginning of the current piece. A semicolon inside quotes does not end it,
    // so filename="a;b.jpg" stays whole.
    qsizetype start = 0;
    // Runs one step past the end, where a made-up semicolon closes the last piece. If a quote is
    // still open there, that piece is never examined.
    for (qsizetype i = 0; i <= header.size(); ++i) {
        const char c = i < header.size() ? header.at(i) : ';';
        if (c == '"' && (i == 0 || header.at(i - 1) != '\\')) quoted = !quoted;
        if (c != ';' || quoted) continue;
        const QByteArray piece = header.mid(start, i - start).trimmed();
        start = i + 1;
        const qsizetype eq = piece.indexOf('=');
        // Pieces without "=", such as the leading form-data, are passed over.
        if (eq < 0) continue;
        // Only the header's side is lowercased, so key must be given in lower case. The first
        // match wins.
        if (piece.left(eq).trimmed().toLower() == key) return unquote(piece.mid(eq + 1));
    }
    return std::nullopt;
}

}  // namespace

QByteArray MultipartForm::boundaryOf(const QByteArray& contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray type = contentType.left(semicolon < 0 ? contentType.size() : semicolon);
    if (type.trimmed().toLower() != "multipart/form-data") return {};
    const QByteArray boundary = parameter(contentType, "boundary").value_or(QByteArray());
    // RFC 2046: 1 to 70 characters.
    if (boundary.isEmpty() || boundary.size() > 70) return {};
    return boundary;
}

std::optional<QList<MultipartPart>> MultipartForm::parse(const QByteArray& contentType,
                                                         const QByteArray& body) {
    const QByteArray boundary = boundaryOf(contentType);
    if (boundary.isEmpty()) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;

    // Anything ahead of the first delimiter is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0) return std::nullopt;
    pos += delimiter.size();
    QList<MultipartPart> parts;
    for (;;) {
        // At the top of each round pos stands just past a delimiter. Two dashes end the form and
        // what follows them is ignored; otherwise a line break must come next.
        if (body.mid(pos, 2) == "--") return parts;  // the closing delimiter
        if (body.mid(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, not to the data. Starting
        // right behind the empty line lets a part with no data match at once.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headerEnd + 4);
        if (next < 0) return std::nullopt;

        MultipartPart part;
        bool hasDisposition = false;
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray header = line.endsWith('\r') ? line.chopped(1) : line;
            const qsizetype colon = header.indexOf(':');
            if (colon <= 0) return std::nullopt;
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                if (!value.toLower().startsWith("form-data")) return std::nullopt;
                const auto fieldName = parameter(value, "name");
                if (!fieldName) return std::nullopt;
                part.name = QString::fromUtf8(*fieldName);
                // An empty filename="" still sets fileName, which tells a file field without a
                // chosen file from a plain field.
                if (const auto file = parameter(value, "filename"))
                    part.fileName = QString::fromUtf8(*file);
                hasDisposition = true;
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        if (!hasDisposition) return std::nullopt;
        // With headerEnd 60 and next 70, the data is the 6 bytes from 64 to 69.
        part.data = body.mid(headerEnd + 4, next - (headerEnd + 4));
        parts.append(std::move(part));
        // Checked after the append, so 16 parts pass and the 17th refuses the body.
        if (parts.size() > kMaxParts) return std::nullopt;
        // Steps over the line break (2 bytes) and the delimiter, which restores the position the
        // loop expects.
        pos = next + 2 + delimiter.size();
    }
}

}  // namespace lumora::server
