#include "private_files.h"

#include "ui/widgets/image_cache.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

const QString kQtSettingsNamePrivateFiles = QStringLiteral("QtProject");

QString configFolderPrivateFiles() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

// Where the file dialog keeps its history (the folders it was in, the last one visited).
QString fileDialogSettingsPathPrivateFiles() {
    return QSettings(QSettings::UserScope, kQtSettingsNamePrivateFiles).fileName();
}

// The file dialog's settings when they are the client's own (useFromStart ran): the file every Qt
// program shares is not the client's to erase.
bool hasOwnFileDialogSettingsPrivateFiles() {
    const QString config = configFolderPrivateFiles();
    return !config.isEmpty() && fileDialogSettingsPathPrivateFiles().startsWith(
                                    QDir::cleanPath(config) + QLatin1Char('/'));
}

}  // namespace

void PrivateFiles::useFromStart() {
    ::umask(S_IRWXG | S_IRWXO);
    const QString config = configFolderPrivateFiles();
    if (!config.isEmpty())
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
}

QStringList PrivateFiles::storedPaths() {
    QStringList paths;
    for (const QString& path : {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                QStandardPaths::writableLocation(QStandardPaths::CacheLocation)}) {
        if (!path.isEmpty()) paths << QDir::cleanPath(path);
    }
    if (hasOwnFileDialogSettingsPrivateFiles()) paths << fileDialogSettingsPathPrivateFiles();
    return paths;
}

QStringList PrivateFiles::eraseAll() {
    // The settings object caches the file's contents: emptied first, so that no dialog writes the
    // old history back.
    if (hasOwnFileDialogSettingsPrivateFiles()) {
        QSettings dialogSettings(QSettings::UserScope, kQtSettingsNamePrivateFiles);
        dialogSettings.clear();
        dialogSettings.sync();
    }
    ImageCache& images = ImageCache::instance();
    const QString imageFolder = images.cacheDirectory();
    images.clear();

    QStringList left;
    for (const QString& path : storedPaths()) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            QDir(path).removeRecursively();
        } else if (info.exists() || info.isSymLink()) {
            QFile::remove(path);
        }
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) left << path;
    }
    // The picture cache goes on working, in a fresh folder.
    if (!imageFolder.isEmpty()) images.setCacheDirectory(imageFolder);
    return left;
}
