/*
 * Checks the update feed for a newer version, offers it in a modal dialog and follows the download
 * through a channel. checkUpdate() fetches the feed, parseFeed() reads it, compareVersions()
 * decides, and showUpdateDialog() builds the offer. Its update button leads through
 * startDownloading() to performUpdate(), which asks the channel to start. The channel answers by
 * signal: onChannelCall() turns its messages into progress, a closed dialog or a snack bar.
 * Widgets are held in QPointers, since the window or the dialog can vanish while a request or
 * download is still running.
 */
#include "update_manager.h"

#include "clock.h"
#include "config.h"
#include "protocol/records_json.h"
#include "src/widgets/app_style.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/snack_bar.h"
#include "update_download_channel.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScrollArea>
#include <QSslConfiguration>
#include <QVBoxLayout>
#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#ifndef LUMORA_VERSION
// Stands in when the build defines no version; against it, a feed version of 1.0.0 counts as
// newer.
#define LUMORA_VERSION "0.0.0"
#endif

namespace {

using nlohmann::ordered_json;

// Qt applies this limit to a stretch without transferred data, not to the whole request.
constexpr int kFeedTimeoutMs = 15000;
// The update dialog's own action colour.
constexpr QRgb kUpdateBlue = 0xFF2F80ED;
constexpr int kLoggedBodyChars = 4000;
// Also used as the dialog's notes text when the feed carries no release notes.
const QString kNoNotesTitle = QStringLiteral("发现新版本");

// A failure of the HTTP client: a reply outside 2xx (with its status), or no reply at all.
struct HttpClientFailure {
    std::optional<int> status;
    QString message;
};

// The first present member of `object` among `names`; null counts as absent.
const ordered_json* firstMember(const ordered_json& object,
                                std::initializer_list<const char*> names) {
    if (!object.is_object()) return nullptr;
    // The order of the names sets the priority, not the order in the document. The returned
    // pointer refers into the object and is valid only as long as the object is.
    for (const char* name : names) {
        const auto it = object.find(name);
        if (it != object.end() && !it->is_null()) return &*it;
    }
    return nullptr;
}

// The first present member that is a text; a member of another kind is passed over.
QString firstText(const ordered_json& object, std::initializer_list<const char*> names) {
    if (!object.is_object()) return {};
    for (const char* name : names) {
        const auto it = object.find(name);
        // An empty text counts as found and ends the search: for {"url": "", "downloadUrl": "x"}
        // and names in that order the result is empty.
        if (it != object.end() && it->is_string()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return {};
}

}  // namespace

// Receives the one part that failed, not the whole version: "1.0.1-beta" is reported as "1-beta".
VersionFormatError::VersionFormatError(const QString& version)
    : std::runtime_error(
          ("FormatException: invalid version part \"" + version + "\"").toStdString()) {}

UpdateManager& UpdateManager::instance() {
    // The application object becomes the parent and deletes the manager with itself, so the first
    // call belongs after that object's creation and no call may follow its destruction.
    static UpdateManager* manager = new UpdateManager(QCoreApplication::instance());
    return *manager;
}

UpdateManager::UpdateManager(QObject* parent) : QObject(parent) {
    auto* ownChannel = new UpdateDownloadChannel(this);
    m_ownChannel = ownChannel;
    // Null selects the built-in channel, so m_ownChannel must be set before this call, which also
    // makes the signal connection.
    setChannel(nullptr);
}

void UpdateManager::setChannel(UpdateChannel* channel) {
    // Without the disconnect, setting the same channel twice would deliver each of its messages
    // twice. The pointer is null on the first call, or when a replaced channel has been destroyed
    // meanwhile.
    if (m_channel) disconnect(m_channel, nullptr, this, nullptr);
    m_channel = channel ? channel : m_ownChannel;
    connect(m_channel, &UpdateChannel::methodCalled, this, &UpdateManager::onChannelCall);
}

// Parts are compared as numbers from the left, so 1.10 is newer than 1.9. When the shared parts
// are equal, the text with more parts is the newer one: 1.2.0 against 1.2 gives 1. An empty part,
// as in "1..2" or "", fails the conversion and throws.
int UpdateManager::compareVersions(const QString& a, const QString& b) {
    const auto parse = [](const QString& text) {
        QList<qint64> parts;
        for (const QString& part : text.split(QLatin1Char('.'))) {
            bool ok = false;
            const qint64 value = part.toLongLong(&ok);
            if (!ok) throw VersionFormatError(part);
            parts.append(value);
        }
        return parts;
    };
    const QList<qint64> left = parse(a);
    const QList<qint64> right = parse(b);
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (left[i] != right[i]) return left[i] > right[i] ? 1 : -1;
    }
    if (left.size() == right.size()) return 0;
    return left.size() > right.size() ? 1 : -1;
}

UpdateFeedInfo UpdateManager::parseFeed(const QByteArray& body) {
    // A missing parse result is turned into a discarded value, so that malformed text and a
    // document of the wrong kind end in the same exception.
    const ordered_json document =
        parseJson(body).value_or(ordered_json(nlohmann::json::value_t::discarded));
    if (document.is_discarded() || !document.is_object()) {
        throw std::runtime_error("FormatException: the update feed is not a JSON object");
    }
    // A null value that firstText() answers with an empty text. It is static so that the reference
    // below can bind to it without a copy or a lifetime problem.
    static const ordered_json kNoObject;
    const auto windowsIt = document.find("windows");
    const ordered_json& windows =
        (windowsIt != document.end() && windowsIt->is_object()) ? *windowsIt : kNoObject;

    UpdateFeedInfo info;
    if (const ordered_json* version =
            firstMember(document, {"version", "latestVersion", "appVersion"})) {
        // A version that is not a text is taken as its JSON form: the number 3 becomes "3".
        // Something like true passes here as "true" and is rejected later by compareVersions().
        info.latestVersion = version->is_string()
                                 ? QString::fromStdString(version->get<std::string>())
                                 : QString::fromStdString(version->dump());
    }
    // The values under "windows" win; the top level is asked only when they are absent or empty.
    // The two levels also try the names in a different order.
    info.downloadUrl = firstText(windows, {"url", "downloadUrl", "download_url"});
    if (info.downloadUrl.isEmpty()) {
        info.downloadUrl = firstText(document, {"downloadUrl", "download_url", "url"});
    }
    info.releaseNotes = firstText(windows, {"log", "updateLog", "changelog"});
    if (info.releaseNotes.isEmpty()) {
        info.releaseNotes = firstText(document, {"updateLog", "changelog", "log"});
    }
    return info;
}

QString UpdateManager::currentVersion() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral(LUMORA_VERSION);
    // The build number has to go before the comparison, because compareVersions() would throw on a
    // part such as "3+45".
    return version.section(QLatin1Char('+'), 0, 0);
}

QString UpdateManager::currentBuildNumber() {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = QStringLiteral(LUMORA_VERSION);
    // Takes everything after the first plus sign, so "1.2.3+45+7" gives "45+7".
    return version.contains(QLatin1Char('+')) ? version.section(QLatin1Char('+'), 1) : QString();
}

QCoro::Task<> UpdateManager::checkUpdate(QWidget* context, bool showNoUpdateToast) {
    // The coroutine is suspended during the request, and both the page and the manager may be
    // destroyed by then. The guarded pointers show that on resumption, where a plain pointer would
    // dangle.
    const QPointer<QWidget> page(context);
    const QPointer<UpdateManager> self(this);
    // Filled just before a throw, because the exception carries a text alone; the code after the
    // handlers uses it to choose the user's message.
    std::optional<HttpClientFailure> httpFailure;
    QString otherFailure;
    try {
        // Read inside the try block, since the getter throws when no configuration is loaded; that
        // too must end as a reported failure.
        const QString feedUrl = IMDemoConfig::updateFeedUrl();
        LogUtils::i(QStringLiteral("UpdateManager: Checking update from ") + feedUrl);

        // A client of its own per check, as the feed host is not the application server.
        QNetworkAccessManager network;
        QNetworkRequest request{QUrl(feedUrl)};
        request.setTransferTimeout(kFeedTimeoutMs);
        request.setSslConfiguration(HttpUtils::serverTls());
        // Declared after the network manager so that it is destroyed first. In the reverse order
        // the manager would delete the reply as its child and the unique_ptr would delete it
        // again.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        co_await reply.get();
        if (!self) co_return;

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        // Qt also sets an error for replies such as 404. Testing for a missing status first keeps
        // those apart, so that their number reaches the message below.
        if (status == 0 && reply->error() != QNetworkReply::NoError) {
            httpFailure = HttpClientFailure{std::nullopt, reply->errorString()};
            throw std::runtime_error(reply->errorString().toStdString());
        }
        if (status < 200 || status > 299) {
            httpFailure = HttpClientFailure{status, reply->errorString()};
            throw std::runtime_error(QStringLiteral("HTTP %1").arg(status).toStdString());
        }
        if (reply->error() != QNetworkReply::NoError) {
            // A reply that broke off after its status line.
            httpFailure = HttpClientFailure{status, reply->errorString()};
            throw std::runtime_error(reply->errorString().toStdString());
        }
        // Another 2xx status, such as 204, is a failure as well, but httpFailure stays empty, so
        // the user sees the general failure text with "Network Error: 204".
        if (status != 200) {
            throw std::runtime_error(QStringLiteral("Network Error: %1").arg(status).toStdString());
        }
        const QByteArray body = reply->readAll();
        LogUtils::i(QStringLiteral("UpdateManager: Response status: %1").arg(status));
        LogUtils::i(QStringLiteral("UpdateManager: Response data: ") +
                    QString::fromUtf8(body).left(kLoggedBodyChars));

        const UpdateFeedInfo feed = parseFeed(body);
        const QString current = currentVersion();
        LogUtils::i(QStringLiteral("UpdateManager: Current app version: ") + current +
                    QStringLiteral("+") + currentBuildNumber());

        // The empty test must precede compareVersions(), which throws on an empty text. A feed
        // version such as "1.0.1-beta" throws too and ends in the failure path.
        if (!feed.latestVersion.isEmpty() && compareVersions(feed.latestVersion, current) == 1 &&
            !feed.downloadUrl.isEmpty()) {
            // Thrown rather than returned, so that the failure is logged and checkFinished is
            // still emitted below.
            if (!page) throw std::runtime_error("the page that asked for the check is gone");
            showUpdateDialog(page, feed.releaseNotes.isEmpty() ? kNoNotesTitle : feed.releaseNotes,
                             feed.downloadUrl);
        } else if (showNoUpdateToast) {
            showSnackBar(page, QStringLiteral("当前已是最新版本"));
        }
        Q_EMIT checkFinished();
        co_return;
    } catch (const std::exception& error) {
        otherFailure = QString::fromUtf8(error.what());
    } catch (...) {
        otherFailure = QStringLiteral("unknown error");
    }
    if (!self) co_return;

    LogUtils::w(QStringLiteral("Update check failed: ") + otherFailure);
    // A check without the toast flag leaves its failure in the log alone.
    if (showNoUpdateToast) {
        QString text;
        // An empty status compares unequal to any number, so a request that got no reply passes
        // both tests and shows its error text. A 500 shows "网络错误: 500".
        if (httpFailure && httpFailure->status == 403) {
            text = QStringLiteral("检查失败：OSS权限不足 (403)");
        } else if (httpFailure && httpFailure->status == 404) {
            text = QStringLiteral("检查失败：配置文件不存在 (404)");
        } else if (httpFailure) {
            text = QStringLiteral("网络错误: ") + (httpFailure->status
                                                       ? QString::number(*httpFailure->status)
                                                       : httpFailure->message);
        } else {
            text = QStringLiteral("检查更新失败: ") + otherFailure;
        }
        showSnackBar(page, text);
    }
    Q_EMIT checkFinished();
}

void UpdateManager::showUpdateDialog(QWidget* context, const QString& notes,
                                     const QString& downloadUrl) {
    // Removes an offer that is still open, so that the members below describe a single dialog.
    closeDialog();
    // Kept beyond the dialog's life, because the messages about a finished or failed download come
    // after it may have closed.
    m_lastContext = context;
    m_downloadUrl = downloadUrl;

    // A layer of the window over its dim; neither a tap outside nor Escape closes it.
    auto* dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("updateDialog"));
    dialog->setAttribute(Qt::WA_StyledBackground);
    dialog->setAccessibleName(QStringLiteral("发现新版本"));
    // 360 wide at least, and 16 px clear of a phone window's edges.
    const int roomUpdateDialog = context->window()->width() - 32;
    // A window 800 wide gives a range of 360 to 768; one 375 wide gives 343 to 360.
    dialog->setMinimumWidth(std::min(360, roomUpdateDialog));
    dialog->setMaximumWidth(std::max(360, roomUpdateDialog));
    dialog->setStyleSheet(QStringLiteral("#updateDialog { background: %1; border-radius: 12px; }")
                              .arg(kuiCssRgb(KUIColors::kWhite)));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("发现新版本"), dialog);
    title->setObjectName(QStringLiteral("updateTitle"));
    AppStyle::setFont(title, 20, QFont::Bold);
    layout->addWidget(title);

    auto* content = new QWidget(dialog);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* notesLabel = new QLabel(notes, content);
    notesLabel->setObjectName(QStringLiteral("updateNotes"));
    notesLabel->setWordWrap(true);
    // The notes come from the feed; as plain text, markup in them is shown literally instead of
    // being rendered.
    notesLabel->setTextFormat(Qt::PlainText);
    AppStyle::setFont(notesLabel, 14);
    notesLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    contentLayout->addWidget(notesLabel);

    auto* progressSection = new QWidget(content);
    auto* progressLayout = new QVBoxLayout(progressSection);
    progressLayout->setContentsMargins(0, 20, 0, 0);
    progressLayout->setSpacing(8);
    auto* bar = new QProgressBar(progressSection);
    bar->setObjectName(QStringLiteral("updateProgressBar"));
    bar->setRange(0, 0);  // runs without a value until the first progress
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    auto* progressText = new QLabel(QStringLiteral("准备下载..."), progressSection);
    progressText->setObjectName(QStringLiteral("updateProgressText"));
    AppStyle::setFont(progressText, 14);
    progressLayout->addWidget(bar);
    progressLayout->addWidget(progressText);
    progressSection->hide();
    contentLayout->addWidget(progressSection);
    contentLayout->addStretch(1);

    auto* scroll = new QScrollArea(dialog);
    // The content follows the width of the scroll area, so the notes wrap, and beyond the height
    // limit they scroll instead of stretching the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setMaximumHeight(320);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    // Both offer buttons share one widget, so that startDownloading() can swap them for the cancel
    // button with a single hide.
    auto* offerButtons = new QWidget(dialog);
    auto* offerLayout = new QHBoxLayout(offerButtons);
    offerLayout->setContentsMargins(0, 0, 0, 0);
    offerLayout->setSpacing(8);
    auto* later = new QPushButton(QStringLiteral("稍后提醒"), offerButtons);
    later->setObjectName(QStringLiteral("updateLaterButton"));
    later->setFlat(true);
    AppStyle::setFont(later, 14);
    later->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; }")
            .arg(kuiCssRgb(KUIColors::kWeakText)));
    auto* now = new QPushButton(QStringLiteral("立即更新"), offerButtons);
    now->setObjectName(QStringLiteral("updateNowButton"));
    AppStyle::setFont(now, 14);
    now->setDefault(true);
    now->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 4px;"
                       " padding: 8px 16px; }")
            .arg(kuiCssRgb(KUIColors::kWhite), kuiCssRgb(kUpdateBlue)));
    offerLayout->addWidget(later);
    offerLayout->addWidget(now);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("updateCancelButton"));
    cancel->setFlat(true);
    AppStyle::setFont(cancel, 14);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; }")
            .arg(kuiCssRgb(kUpdateBlue)));
    cancel->hide();
    actions->addWidget(offerButtons);
    actions->addWidget(cancel);
    layout->addLayout(actions);

    m_dialog = dialog;
    m_progressBar = bar;
    m_progressText = progressText;
    m_progressSection = progressSection;
    m_offerButtons = offerButtons;
    m_cancelButton = cancel;

    connect(later, &QPushButton::clicked, this, &UpdateManager::closeDialog);
    connect(now, &QPushButton::clicked, this, &UpdateManager::startDownloading);
    connect(cancel, &QPushButton::clicked, this, [this]() {
        // The channel is told to stop before the dialog goes; closing the dialog by itself does
        // not cancel a download.
        if (m_channel) m_channel->invokeMethod(QStringLiteral("cancelDownload"));
        closeDialog();
    });

    KUIKitModalRoute::Options routeOptions;
    routeOptions.barrierDismissible = false;
    routeOptions.escapeDismissible = false;
    m_route = KUIKitModalRoute::open(context, dialog, routeOptions);
    Q_EMIT dialogShown(dialog);
}

void UpdateManager::startDownloading() {
    if (!m_dialog) return;
    m_offerButtons->hide();
    m_cancelButton->show();
    m_progressSection->show();
    // Installed before the download is requested, since onChannelCall() drops progress messages as
    // long as no callback exists.
    m_progressCallback = [this](int progress, qint64 downloaded, qint64 total) {
        onProgress(progress, downloaded, total);
    };
    performUpdate(m_downloadUrl);
}

void UpdateManager::performUpdate(const QString& downloadUrl) {
    // The installer is fetched here; running it is left to the user (see onChannelCall).
    LogUtils::i(QStringLiteral("UpdateManager: downloading the new version"));
    if (m_channel) {
        QString caFile;
        try {
            caFile = IMDemoConfig::caCertFile();
        } catch (const ConfigNotLoadedError&) {
        }
        // The certificate setter belongs to the built-in channel type; for a replacement of
        // another type the cast gives null and the step is skipped.
        if (auto* own = qobject_cast<UpdateDownloadChannel*>(m_channel.data())) {
            own->setCaCertificateFile(caFile);
        }
        m_channel->invokeMethod(QStringLiteral("startDownload"),
                                {{QStringLiteral("url"), downloadUrl}});
    }
}

void UpdateManager::onChannelCall(const QString& method, const QVariantMap& arguments) {
    if (method == QLatin1String("onProgress")) {
        if (!m_progressCallback) return;
        bool ok = false;
        const int progress = arguments.value(QStringLiteral("progress")).toInt(&ok);
        // A progress message without a usable number is ignored; taken as 0 it would throw the bar
        // back to the start. Missing byte counts do become 0.
        if (!ok) return;
        m_progressCallback(progress, arguments.value(QStringLiteral("downloaded")).toLongLong(),
                           arguments.value(QStringLiteral("total")).toLongLong());
    } else if (method == QLatin1String("onDownloaded")) {
        const QString path = arguments.value(QStringLiteral("path")).toString();
        LogUtils::i(QStringLiteral("UpdateManager: the new version was saved to ") + path);
        // The dialog is not closed here; that happens in onProgress() when the progress reaches
        // 100.
        showSnackBar(
            m_lastContext,
            QStringLiteral("新版本安装包已下载到 %1。它是 Windows 安装程序，无法在本系统上运行，"
                           "请在 Windows 电脑上安装。")
                .arg(path));
    } else if (method == QLatin1String("onDownloadFailed")) {
        const QString error = arguments.value(QStringLiteral("error")).toString();
        LogUtils::w(QStringLiteral("UpdateManager: download failed: ") + error);
        // Closes the dialog first, so that the failure text does not appear beside a progress
        // display that will not advance.
        closeDialog();
        showSnackBar(m_lastContext, QStringLiteral("下载失败: ") + error);
    }
}

void UpdateManager::onProgress(int progress, qint64 downloaded, qint64 total) {
    Q_UNUSED(downloaded);
    Q_UNUSED(total);
    if (!m_dialog || !m_progressBar || !m_progressText) return;
    const int percent = std::clamp(progress, 0, 100);
    // A real range ends the busy animation that the range 0 to 0 stands for.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(percent);
    m_progressText->setText(QStringLiteral("下载中: %1%").arg(percent));
    // Tests the reported value, not the limited one, so 100 and anything above it close the
    // dialog. Later reports then stop at the check of m_dialog.
    if (progress > 99) closeDialog();
}

// Works with nothing open as well. Both members are cleared before close() runs, so a nested call
// finds no route to close twice, and dialog() returns null at once even if the widget is deleted
// later.
void UpdateManager::closeDialog() {
    m_dialog = nullptr;
    if (m_route) {
        KUIKitModalRoute* route = m_route;
        m_route = nullptr;
        route->close();  // the layer goes, and the dialog with it
    }
}

void UpdateManager::showSnackBar(QWidget* context, const QString& text) {
    Q_EMIT reported(text);
    // Listeners have already received the text by now, so a message whose window is gone still
    // reaches them.
    if (!context) return;
    QWidget* host = context->window();
    auto* bar = new QLabel(text, host);
    bar->setObjectName(QStringLiteral("updateSnackBar"));
    bar->setTextFormat(Qt::PlainText);
    bar->setWordWrap(true);
    AppStyle::setFont(bar, 14);
    bar->setStyleSheet(KUIKitSnackBar::styleSheet());
    const int width = std::min(host->width() - 32, 560);
    // A window 1000 wide gives a bar of 560, one 375 wide gives 343, and one 140 wide gives the
    // minimum of 120. The width must be fixed before adjustSize(), which derives the height of the
    // wrapped text from it; the position then needs both.
    bar->setFixedWidth(std::max(width, 120));
    bar->adjustSize();
    bar->move((host->width() - bar->width()) / 2, host->height() - bar->height() - 16);
    bar->raise();
    bar->show();
    // Each message has its own label and delay, so a new one is raised over an earlier one instead
    // of replacing it.
    Clock::singleShot(kSnackBarMs, bar, [bar]() { bar->deleteLater(); });
}
