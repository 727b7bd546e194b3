// Media addresses from outside (message elements, profiles, previews): only http(s) URLs with a
// host are remote media; everything else is refused.
#include "ui/utils/normalize_media_url.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)normalizeMediaUrl(address);
    if (const std::optional<QUrl> url = remoteMediaUrl(address)) {
        const QString scheme = url->scheme();
        if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
            url->host().isEmpty() || !url->isValid())
            std::abort();
    }
    return 0;
}
