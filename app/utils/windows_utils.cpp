#include "windows_utils.h"

#include "preferences.h"
#include "utils/log_utils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>

namespace {
const char* kPreventCloseProperty = "lumoraPreventClose";
}

void WindowsUtils::initializeWindowManagement(QWidget* window) {
    if (!window) return;
    window->setProperty(kPreventCloseProperty, true);
    // Hidden, never closed: the tray brings the window back.
    QApplication::setQuitOnLastWindowClosed(false);
    window->installEventFilter(new WindowsUtils(window));
}

bool WindowsUtils::isPreventClose(const QWidget* window) {
    return window && window->property(kPreventCloseProperty).toBool();
}

bool WindowsUtils::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && isPreventClose(window)) {
            event->ignore();
            window->hide();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString WindowsUtils::extractIcon() {
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets/app_icon.ico");
    if (QFileInfo::exists(installed)) return installed;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString target = folder + QStringLiteral("/app_icon.ico");
    QString error;
    QFile packaged(kPackagedIcon);
    if (!packaged.open(QIODevice::ReadOnly)) {
        error = packaged.errorString();
    } else {
        const QByteArray bytes = packaged.readAll();
        QFile out(target);
        if (!QDir().mkpath(folder)) {
            error = QStringLiteral("cannot create ") + folder;
        } else if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                   out.write(bytes) != bytes.size()) {
            error = out.errorString();
        } else {
            return target;
        }
    }
    LogUtils::e(QStringLiteral("Failed to extract icon: ") + error);
    return kRelativeIcon;
}

QSystemTrayIcon* WindowsUtils::initSystemTray(QWidget* window) {
    if (!window) return nullptr;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LogUtils::e(QStringLiteral("System tray unavailable; running without a tray icon"));
    }
    const QString iconPath = extractIcon();
    auto* tray = new QSystemTrayIcon(QIcon(iconPath), window);
    tray->setObjectName(QStringLiteral("trayIcon"));
    tray->setProperty("title", kTrayTitle);
    auto* menu = new QMenu(window);
    menu->setObjectName(QStringLiteral("trayMenu"));
    QAction* show = menu->addAction(kShowText);
    show->setObjectName(QStringLiteral("trayShowAction"));
    QAction* quit = menu->addAction(kQuitText);
    quit->setObjectName(QStringLiteral("trayQuitAction"));
    QPointer<QWidget> target(window);
    QObject::connect(show, &QAction::triggered, window, [target]() {
        if (target) target->show();
    });
    QObject::connect(quit, &QAction::triggered, window, []() { quitApplication(); });
    tray->setContextMenu(menu);
    // A right click opens the context menu by itself; a left click shows the window.
    QObject::connect(tray, &QSystemTrayIcon::activated, window,
                     [target](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger && target) target->show();
                     });
    tray->show();
    return tray;
}

void WindowsUtils::quitApplication() {
    // Every QSettings over the same file shares its pending changes, so syncing one flushes all.
    QSettings settings(Preferences::instance().filePath(), QSettings::IniFormat);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        LogUtils::e(QStringLiteral("Preferences could not be written before quitting"));
    }
    QCoreApplication::exit(0);
}
