/*
 * Keeps the process alive behind a hidden window and gives the user a tray icon to bring it back
 * or quit. initializeWindowManagement() marks the window with a property and installs an event
 * filter, which reads that property when a close arrives and turns the close into a hide.
 * initSystemTray() builds the icon and menu on the file extractIcon() finds. The menu's quit entry
 * runs quitApplication(), needed because closing the last window no longer ends the event loop.
 */
#include "windows_utils.h"

#include "preferences.h"
#include "utils/log_utils.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include <optional>

namespace {
const char* kPreventCloseProperty = "lumoraPreventClose";

// The tray's icon, read from its file the first time a tray draws it: reading an .ico decodes
// every picture in it and loads the image format plugins, which a desktop without a tray area
// never needs.
class DeferredFileIconEngine : public QIconEngine {
public:
    explicit DeferredFileIconEngine(QString path) : m_path(std::move(path)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return loaded().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return loaded().availableSizes(mode, state);
    }
    // Without reading it: an icon whose file exists counts as set.
    bool isNull() override { return m_icon ? m_icon->isNull() : !QFileInfo::exists(m_path); }
    QString key() const override { return QStringLiteral("DeferredFileIconEngine"); }
    // The clone takes only the path, so it reads the file again on its own first use.
    QIconEngine* clone() const override { return new DeferredFileIconEngine(m_path); }

private:
    const QIcon& loaded() {
        // Read at most once per engine: the optional is set whether or not the file could be
        // decoded, so a bad file is not tried again at the next paint.
        if (!m_icon) m_icon = QIcon(m_path);
        return *m_icon;
    }

    QString m_path;
    std::optional<QIcon> m_icon;
};
}  // namespace

void WindowsUtils::initializeWindowManagement(QWidget* window) {
    if (!window) return;
    window->setProperty(kPreventCloseProperty, true);
    // Hidden, never closed: the tray brings the window back.
    QApplication::setQuitOnLastWindowClosed(false);
    // Parented to the window, which deletes the filter along with itself.
    window->installEventFilter(new WindowsUtils(window));
}

bool WindowsUtils::isPreventClose(const QWidget* window) {
    return window && window->property(kPreventCloseProperty).toBool();
}

bool WindowsUtils::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && isPreventClose(window)) {
            // Ignoring the event refuses the close, and returning true stops it here, so the
            // window's own closeEvent() does not run.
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
        // The folder must exist before open() can create the file. The target is rewritten on each
        // call that gets this far, and a write shorter than the icon counts as failed, which leads
        // to the relative path below.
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
    // No early return: a visible tray icon appears by itself once the desktop gets a tray area.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        LogUtils::e(QStringLiteral("System tray unavailable; running without a tray icon"));
    }
    const QString iconPath = extractIcon();
    // AppLockGuard looks for tray icons among its window's children to spare their menus while
    // locked, so the parent matters beyond ownership.
    auto* tray = new QSystemTrayIcon(QIcon(new DeferredFileIconEngine(iconPath)), window);
    tray->setObjectName(QStringLiteral("trayIcon"));
    tray->setProperty("title", kTrayTitle);
    // A tray icon does not take ownership of its context menu; the window as parent deletes it.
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
    // A failed write is only logged: the quit goes on, still with code 0.
    if (settings.status() != QSettings::NoError) {
        LogUtils::e(QStringLiteral("Preferences could not be written before quitting"));
    }
    QCoreApplication::exit(0);
}
