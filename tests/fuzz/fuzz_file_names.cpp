// File names other people choose (file messages, downloads): the name written to disk is one
// plain base name, never hidden, never "." or "..", never a path, never too long.
#include "file_names.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString base = FileNames::sanitizedBaseName(name);
    if (base.isEmpty() || base.size() > FileNames::kMaxLength) std::abort();
    if (base.startsWith(u'.') || base.front().isSpace() || base.back().isSpace()) std::abort();
    if (base.contains(u'/') || base.contains(u'\\') || base.contains(QLatin1String("..")))
        std::abort();
    for (const QChar c : base) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) std::abort();
    }
    if (base.front().isLowSurrogate() || base.back().isHighSurrogate()) std::abort();
    // Sanitising is idempotent.
    if (FileNames::sanitizedBaseName(base) != base) std::abort();

    const QString folder = FileNames::folderNameFor(name);
    if (folder.isEmpty() || folder.startsWith(u'.') || folder.contains(u'/')) std::abort();
    return 0;
}
