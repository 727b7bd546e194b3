#include "media_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(lcMediaBackend, "lumora.platform.media")

struct LoadedMediaModule {
    bool tried = false;
    media::Backend* backend = nullptr;
};

LoadedMediaModule& loadedMediaModule() {
    static LoadedMediaModule loaded;
    return loaded;
}

// Beside the program first (an installed program), then where the build wrote it (tests and
// benchmarks run from other folders). Never a folder named from outside the program.
QStringList mediaModuleCandidates() {
    QStringList candidates;
    if (QCoreApplication::instance()) {
        candidates << QDir(QCoreApplication::applicationDirPath())
                          .filePath(QStringLiteral("lumora_media"));
    }
#ifdef LUMORA_MEDIA_MODULE_DIR
    candidates
        << QDir(QStringLiteral(LUMORA_MEDIA_MODULE_DIR)).filePath(QStringLiteral("lumora_media"));
#endif
    return candidates;
}

}  // namespace

namespace media {

Backend* backend() {
    LoadedMediaModule& loaded = loadedMediaModule();
    if (loaded.tried) return loaded.backend;
    loaded.tried = true;
    QString errors;
    for (const QString& candidate : mediaModuleCandidates()) {
        // Kept loaded for the process: its objects may live until exit.
        auto* library = new QLibrary(candidate);
        const auto entry = reinterpret_cast<EntryFunction>(library->resolve(kEntryName));
        if (entry) {
            loaded.backend = entry();
            if (loaded.backend) return loaded.backend;
        }
        errors += library->errorString() + QLatin1Char(';');
        library->unload();
        delete library;
    }
    qCWarning(lcMediaBackend) << "media module not loaded; sound and video are off:" << errors;
    return nullptr;
}

bool isLoaded() {
    return loadedMediaModule().backend != nullptr;
}

}  // namespace media
