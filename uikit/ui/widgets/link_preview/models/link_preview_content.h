#pragma once

// Says that a message's first address gave a preview (the preview itself is stored in the
// message's local custom data).
struct LinkPreviewContent {
    bool operator==(const LinkPreviewContent&) const = default;
};
