#pragma once

namespace lumora::server {

class RestServer;
struct ServerConfig;

// GET /ipa/1/version.json: the update check's document, from the configuration.
void registerUpdateFeed(RestServer& server, const ServerConfig& config);

}  // namespace lumora::server
