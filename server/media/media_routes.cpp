/*
 * Serves stored media by the uuid in the path; the name after it plays no part in the lookup. Each
 * hit gets long-lived caching and a policy that disables active content, and files not recorded as
 * pictures are also marked as attachments.
 */
#include "media_routes.h"

#include "http/rest_server.h"
#include "media/media_store.h"

#include <QUrl>

namespace lumora::server {

void registerMediaRoutes(RestServer& server, MediaStore& media) {
    RouteOptions options;
    options.method = "GET";
    options.body = RouteBody::Ignored;
    server.addPrefixRoute(QStringLiteral("/media/"), options, [&media](const RestRequest& request) {
        // A missing segment gives an empty string, which load() rejects, so it ends in the same
        // 404 as an unknown uuid.
        const QString uuid = request.pathArgs.value(0);
        const auto file = media.load(uuid);
        if (!file) return RestReply::failure(404, QStringLiteral("文件不存在"));
        RestReply reply = RestReply::raw(200, file->contentType, file->data);
        // A year of caching fits because each insert gets a new uuid instead of replacing bytes
        // under an old one.
        reply.headers.append(qMakePair(QByteArray("Cache-Control"),
                                       QByteArray("private, max-age=31536000, immutable")));
        // Scripts inside a served file (an SVG, an HTML page renamed) get no power at all.
        reply.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                                       QByteArray("default-src 'none'; sandbox")));
        if (!file->isImage) {
            // The plain name is a fallback beside the UTF-8 one: "报告.pdf" becomes "__.pdf" here
            // and keeps its characters, percent-encoded, in filename*.
            QByteArray ascii;
            for (const QChar c : file->fileName)
                ascii.append(c.unicode() < 128 && c.unicode() > 32 && c != QLatin1Char('"')
                                 ? char(c.unicode())
                                 : '_');
            reply.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                           "attachment; filename=\"" + ascii +
                                               "\"; filename*=UTF-8''" +
                                               QUrl::toPercentEncoding(file->fileName)));
        }
        return reply;
    });
}

}  // namespace lumora::server
