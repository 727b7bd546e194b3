#pragma once

namespace lumora::server {

class MediaStore;
class RestServer;

// GET /media/<uuid>/<name>: the stored bytes. Pictures are served inline with their real type;
// everything else as a download, never as something a browser would render or run.
void registerMediaRoutes(RestServer& server, MediaStore& media);

}  // namespace lumora::server
