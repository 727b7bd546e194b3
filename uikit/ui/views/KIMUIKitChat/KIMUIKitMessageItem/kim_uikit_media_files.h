#pragma once

#include "records/message_elements.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Where message media may come from and which local files the chat view may hand to the system.
// Addresses and names in messages come from other users: media is fetched only over http/https,
// and only files that exist inside the chat client's download folder (or this device's own
// copies of messages it sent, which never travel over the wire) are opened or played.
class KIMUIKitMediaFiles {
public:
    KIMUIKitMediaFiles() = delete;

    // The http/https address of a media URL (normalised), else none.
    static std::optional<QUrl> webUrl(const QString& address);
    // The chat client's download folder ("" when signed out or in tests without one).
    static QString downloadFolder();
    // Whether `path` names an existing file inside `folder` (after resolving links and "..").
    static bool isInsideFolder(const QString& path, const QString& folder);
    // A downloaded copy that may be opened: it exists inside the download folder.
    static bool isOpenableDownload(const QString& path);
    static bool exists(const QString& path);

    // Opens `path` with the system's default application when it is an openable download, or
    // when `ownCopy` (the sender's own file of this device) names it and it exists. False when
    // nothing was opened.
    static bool openDownloadedFile(const QString& path, const QString& ownCopy = QString());

    // What a voice message plays: its http/https address, else its downloaded copy inside the
    // download folder, else the sender's own recording; none when nothing may be played. Paths
    // are used as they are (no "/" is rewritten).
    static std::optional<QString> playableSoundSource(const SoundContent& sound);

    // Test seams: the download folder and the opener (empty restores the real ones).
    static void setDownloadFolderForTests(std::optional<QString> folder);
    static void setOpenerForTests(std::function<bool(const QUrl&)> opener);
};
