#pragma once

#include "update_channel.h"

#include <QPointer>
#include <QString>

class QFile;
class QNetworkAccessManager;
#include <QNetworkReply>

// The built-in native side of the update channel: downloads the installer named by
// "startDownload" into the user's download folder (the cache folder when there is none),
// reporting progress. Only http and https addresses are fetched; the file name comes from the
// address's last path segment, stripped of anything that could leave the folder. The file is
// written as "<name>.part" and renamed when complete, so a cut download never looks finished.
// Installing is not done here: a Windows installer cannot run on this system.
class UpdateDownloadChannel : public UpdateChannel {
    Q_OBJECT
public:
    explicit UpdateDownloadChannel(QObject* parent = nullptr);
    ~UpdateDownloadChannel() override;

    void invokeMethod(const QString& method, const QVariantMap& arguments = {}) override;

    // Where downloads go (the download folder, else the cache folder); tests set their own.
    QString targetFolder() const;
    void setTargetFolder(const QString& folder);

    // Extra CA certificates (PEM file) trusted for the download; empty = system CAs only.
    void setCaCertificateFile(const QString& path);

    // A safe file name for `url`'s last path segment ("lumora-update" when nothing is left).
    static QString fileNameFor(const QString& url);

    bool isDownloading() const { return m_reply != nullptr; }

private:
    void start(const QString& url);
    void cancel();
    void fail(const QString& error);
    void finish();

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    QFile* m_file = nullptr;
    QString m_targetFolder;
    QString m_caFile;
    QString m_finalPath;
    qint64 m_lastStep = -1;  // last reported percent (or 256 KiB step when the size is unknown)
};
