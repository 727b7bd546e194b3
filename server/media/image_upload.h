#pragma once

namespace lumora::server {

class MediaStore;
class RestServer;
struct ServerConfig;

// POST /api/v1/oss/upload-image: a multipart picture (avatars) stored under a fresh random name
// and served back from the media route.
void registerImageUpload(RestServer& server, MediaStore& media, const ServerConfig& config);

}  // namespace lumora::server
