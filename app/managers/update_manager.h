#pragma once

#include "update_channel.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

class KUIKitModalRoute;

// A version text that is not integers separated by "." (such as "1.0.1-beta").
class VersionFormatError : public std::runtime_error {
public:
    explicit VersionFormatError(const QString& version);
};

// What the update feed says, read from its document.
struct UpdateFeedInfo {
    QString latestVersion;  // empty when the document names none
    QString downloadUrl;
    QString releaseNotes;
};

// The update check: asks the update feed whether a newer client exists and offers it in a
// dialog. One instance for the process; it listens to the update channel from its creation.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kSnackBarMs = 4000;

    static UpdateManager& instance();

    // Fetches the feed (IMDemoConfig::updateFeedUrl()) and shows the update dialog over
    // `context`'s window when a newer version with a download address exists. With
    // `showNoUpdateToast` the user also hears of "no update" and of failures. Never throws.
    QCoro::Task<> checkUpdate(QWidget* context, bool showNoUpdateToast = false);

    // 1 when `a` is newer than `b`, -1 when older, 0 when equal. Throws VersionFormatError when a
    // part of either text is not an integer.
    static int compareVersions(const QString& a, const QString& b);

    // Reads the feed document (a JSON object). Throws std::runtime_error for text that is not a
    // JSON object.
    static UpdateFeedInfo parseFeed(const QByteArray& body);

    // The running version without its build number ("1.2.3" of "1.2.3+45"), and the build
    // number ("" when none), from the application's version.
    static QString currentVersion();
    static QString currentBuildNumber();

    // The open update dialog, or nullptr (tests drive it through its children's object names:
    // "updateNotes", "updateProgressBar", "updateProgressText", "updateLaterButton",
    // "updateNowButton", "updateCancelButton").
    QWidget* dialog() const { return m_dialog; }

    // The native side of the update channel; replaced by tests (not owned; nullptr restores
    // the built-in download channel).
    void setChannel(UpdateChannel* channel);
    UpdateChannel* channel() const { return m_channel; }

Q_SIGNALS:
    // Every snack bar text shown to the user.
    void reported(const QString& text);
    void dialogShown(QWidget* dialog);
    // A check has ended (whatever its outcome).
    void checkFinished();

private:
    explicit UpdateManager(QObject* parent = nullptr);

    void showUpdateDialog(QWidget* context, const QString& notes, const QString& downloadUrl);
    void startDownloading();
    void performUpdate(const QString& downloadUrl);
    void onChannelCall(const QString& method, const QVariantMap& arguments);
    void onProgress(int progress, qint64 downloaded, qint64 total);
    void closeDialog();
    void showSnackBar(QWidget* context, const QString& text);

    QPointer<QWidget> m_dialog;
    QPointer<KUIKitModalRoute> m_route;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QLabel> m_progressText;
    QPointer<QWidget> m_progressSection;
    QPointer<QWidget> m_offerButtons;
    QPointer<QWidget> m_cancelButton;
    QPointer<QWidget> m_lastContext;
    QString m_downloadUrl;
    // Installed by "立即更新"; stays installed after the dialog closed (reports then go nowhere).
    std::function<void(int, qint64, qint64)> m_progressCallback;
    QPointer<UpdateChannel> m_channel;
    UpdateChannel* m_ownChannel = nullptr;  // the built-in download channel, a child
};
