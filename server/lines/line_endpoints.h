#pragma once

#include <QString>

#include <functional>

namespace lumora::server {

class RestServer;
class ServiceDirectory;
struct ServerConfig;

// The service IDs offered at sign-in, the server lines and the line ping. ownBaseUrl gives this
// server's REST address, the line offered when the configuration names none.
void registerLineRoutes(RestServer& server, const ServerConfig& config,
                        const ServiceDirectory& services, std::function<QString()> ownBaseUrl);

}  // namespace lumora::server
