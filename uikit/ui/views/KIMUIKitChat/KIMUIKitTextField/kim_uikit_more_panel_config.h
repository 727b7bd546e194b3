#pragma once

#include <QtGlobal>

// The phone attachment panel's configuration, with the kit's size limits (bytes).
struct MorePanelConfig {
    static constexpr qint64 FILE_MAX_SIZE = 104857600;
    static constexpr qint64 VIDEO_MAX_SIZE = 104857600;
    static constexpr qint64 IMAGE_MAX_SIZE = 29360128;

    bool showGalleryPickAction = true;  // carried; nothing reads it
    bool showCameraAction = true;       // carried; nothing reads it
    bool showFileItem = true;
    bool showVideoCall = true;  // carried; nothing reads it
    bool showVoiceCall = true;  // carried; nothing reads it

    bool operator==(const MorePanelConfig&) const = default;
};
