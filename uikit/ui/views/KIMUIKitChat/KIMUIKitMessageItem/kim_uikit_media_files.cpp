/*
 * Decides which message media may be fetched, opened or played. Local paths pass through
 * isInsideFolder, which compares resolved paths, or through a plain existence check for the
 * device's own copies. Both test overrides sit in function-local statics read on each call, so a
 * change takes effect at once.
 */
#include "kim_uikit_media_files.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "message_manager.h"
#include "ui/utils/normalize_media_url.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

// No value means the client's folder is used. An override holding "" still counts as set, and
// isInsideFolder then refuses every path.
std::optional<QString>& folderOverride() {
    static std::optional<QString> folder;
    return folder;
}

std::function<bool(const QUrl&)>& openerOverride() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

bool openUrl(const QUrl& url) {
    if (openerOverride()) return openerOverride()(url);
    return QDesktopServices::openUrl(url);
}

}  // namespace

void KIMUIKitMediaFiles::setDownloadFolderForTests(std::optional<QString> folder) {
    folderOverride() = std::move(folder);
}

void KIMUIKitMediaFiles::setOpenerForTests(std::function<bool(const QUrl&)> opener) {
    openerOverride() = std::move(opener);
}

std::optional<QUrl> KIMUIKitMediaFiles::webUrl(const QString& address) {
    return remoteMediaUrl(address);
}

QString KIMUIKitMediaFiles::downloadFolder() {
    if (folderOverride()) return *folderOverride();
    if (!hasKitChatClient()) return QString();
    return kitChatClient().messageManager().downloadFolder();
}

bool KIMUIKitMediaFiles::exists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool KIMUIKitMediaFiles::isInsideFolder(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QFileInfo file(path);
    if (!file.isFile()) return false;
    // Both sides are resolved, so ".." or a symbolic link cannot make an outside file look like an
    // inside one. Qt returns "" for a path that does not exist.
    const QString canonicalFile = file.canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFile.isEmpty() || canonicalFolder.isEmpty()) return false;
    return canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

bool KIMUIKitMediaFiles::isOpenableDownload(const QString& path) {
    return isInsideFolder(path, downloadFolder());
}

bool KIMUIKitMediaFiles::openDownloadedFile(const QString& path, const QString& ownCopy) {
    // The own copy is matched as an exact string, so another spelling of the same file has to pass
    // the download folder test.
    const bool own = !ownCopy.isEmpty() && path == ownCopy && exists(path);
    if (!own && !isOpenableDownload(path)) return false;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    // One more try when the system refuses the first time.
    return openUrl(url) || openUrl(url);
}

std::optional<QString> KIMUIKitMediaFiles::playableSoundSource(const SoundContent& sound) {
    const QUrl url(sound.url.trimmed());
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !url.host().isEmpty())
        return url.toString();
    if (sound.localUrl && isOpenableDownload(*sound.localUrl)) return *sound.localUrl;
    if (exists(sound.path)) return sound.path;
    return std::nullopt;
}
