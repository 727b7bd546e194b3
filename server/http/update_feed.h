#pragma once

namespace lumora::server {

class RestServer;
struct ServerConfig;

// GET /ipa/1/version.json: the update check's document, from the configuration; and
// GET /dl/<name>: a package file of the configured update folder.
void registerUpdateFeed(RestServer& server, const ServerConfig& config);

}  // namespace lumora::server
