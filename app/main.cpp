#include "config.h"
#include "src/korvane_chat_app.h"
#include "src/kui_kit_demo_app.h"
#include "src/lumora_application.h"
#include "src/scroll_probe.h"
#include "src/startup_probe.h"
#include "src/stream_probe.h"
#include "utils/loading_overlay.h"
#include "utils/log_utils.h"
#include "utils/windows_utils.h"

#include <QLocale>
#include <QPixmapCache>

int main(int argc, char** argv) {
    // Every debug print goes nowhere; other lines pass unless they hold the push trace marker.
    LogUtils::installPrintFilter();
    LumoraApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumora"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    // The update check compares the feed with this.
    QCoreApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));

    QString error;
    if (!IMDemoConfig::load(&error)) qDebug() << "Failed to load .env: " << error;

    LogUtils::init();
    // 500 MiB of decoded pictures (the limit is in KiB).
    QPixmapCache::setCacheLimit(524288000 / 1024);
    // The texts are simplified Chinese whatever the device's locale.
    QLocale::setDefault(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    KUIKitDemoApp::applyConfiguration();

    KUIKitDemoApp window(false);
    window.show();
    window.activateWindow();
    window.raise();
    WindowsUtils::initializeWindowManagement(&window);
    WindowsUtils::initSystemTray(&window);
    LoadingOverlay::configure(&window, LoadingOverlay::Settings{});
    StartupProbe::installFromEnvironment(window.navigator());
    ScrollProbe::installFromEnvironment();
    StreamProbe::installFromEnvironment();
    window.chatApp()->start(window.navigator());
    return app.exec();
}
