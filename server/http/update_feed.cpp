#include "update_feed.h"

#include "http/rest_server.h"
#include "server_config.h"

namespace lumora::server {

void registerUpdateFeed(RestServer& server, const ServerConfig& config) {
    RouteOptions options;
    options.method = "GET";
    options.body = RouteBody::Ignored;
    server.addRoute(QStringLiteral("/ipa/1/version.json"), options, [&config](const RestRequest&) {
        if (config.updateVersion.isEmpty())
            return RestReply::failure(404, QStringLiteral("暂无更新信息"));
        nlohmann::ordered_json document;
        document["version"] = config.updateVersion.toStdString();
        nlohmann::ordered_json windows;
        windows["url"] = config.updateUrl.toStdString();
        windows["log"] = config.updateLog.toStdString();
        document["windows"] = std::move(windows);
        return RestReply::raw(200, "application/json; charset=utf-8",
                              QByteArray::fromStdString(document.dump()));
    });
}

}  // namespace lumora::server
