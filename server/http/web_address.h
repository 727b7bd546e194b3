#pragma once

#include <QString>

namespace lumora::server {

// An absolute http(s) address with a host: the only kind of address the server stores for
// clients to fetch (avatars, media, links) or hands out (server lines).
bool isWebAddress(const QString& text);

}  // namespace lumora::server
