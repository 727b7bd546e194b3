#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The named channel between the update check and the part of the client that downloads new
// versions ("com.lumora.app/update"). Calls are a method name and a map of arguments.
//
// Application to native: "startDownload" {url, fileName?} and "cancelDownload" {}.
// Native to application (methodCalled): "onProgress" {progress 0..100, downloaded, total},
// "onDownloaded" {path}, "onDownloadFailed" {error}.
class UpdateChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kName = QStringLiteral("com.lumora.app/update");

    using QObject::QObject;

    virtual void invokeMethod(const QString& method, const QVariantMap& arguments = {}) = 0;

Q_SIGNALS:
    void methodCalled(const QString& method, const QVariantMap& arguments);
};
