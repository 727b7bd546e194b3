/*
 * Asks for device permissions and remembers which ones were asked for before. checkPermission()
 * returns at once when the permission is held; otherwise showPermissionConfirmDialog() decides how
 * to go on. The first time, it records the permission in the preferences and lets the platform
 * request run without a dialog. From then on it shows the kit's own dialog, which can lead to the
 * system settings but not to another request. The dialog reports exactly one answer, and the
 * waiting coroutine relies on that.
 */
#include "ui/utils/permissions.h"

#include "device_permissions.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <array>

namespace {

// The kit's preferences file (the one the kit settings model writes).
QSettings preferences() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumora"),
                     QStringLiteral("lumora"));
}

bool isGranted(PermissionStatus status) {
    // Limited access is enough to go on, so it counts as granted.
    return status == PermissionStatus::granted || status == PermissionStatus::limited;
}

// The permission number is the index, so inserting or reordering entries would shift the texts of
// other permissions. Number 1 gives the camera text; 35 is past the end and permissionText()
// returns "".
const std::array<const char*, 35> kTexts = {
    "日历",
    " 相机权限，以正常使用拍摄图片视频、视频通话等功能。",
    "联系人",
    "位置",
    "locationAlways",
    "locationWhenInUse",
    "mediaLibrary",
    " 麦克风权限，以正常使用发送语音消息、拍摄视频、音视频通话等功能。",
    "phone",
    " 访问照片权限，以正常使用发送图片、视频等功能。",
    " 访问相册写入权限，以正常使用存储图片、视频等功能。",
    "reminders",
    "sensors",
    "sms",
    "speech",
    " 文件读写权限，以正常使用在聊天功能中的图片查看、选择能力和发送文件的能力。",
    "ignoreBatteryOptimizations",
    "notification",
    "access_media_location",
    "activity_recognition",
    "unknown",
    "bluetooth",
    "manageExternalStorage",
    "systemAlertWindow",
    "requestInstallPackages",
    "appTrackingTransparency",
    "criticalAlerts",
    "accessNotificationPolicy",
    "bluetoothScan",
    "bluetoothAdvertise",
    "bluetoothConnect",
    "nearbyWifiDevices",
    " 访问相册中视频权限，以正常使用发送视频等功能。",
    "audio",
    "scheduleExactAlarm",
};

constexpr int kButtonRowHeight = 48;

}  // namespace

QString Permissions::preferenceKey(int permission) {
    return QStringLiteral("permission") + QString::number(permission);
}

QString Permissions::permissionText(int permission) {
    if (permission < 0 || permission >= static_cast<int>(kTexts.size())) return {};
    return QCoreApplication::translate("Permissions", kTexts[static_cast<size_t>(permission)]);
}

QString Permissions::dialogText(int permission) {
    // The parts are joined without separators, which is why the explanatory texts in the table
    // begin with a space after the application's name.
    return QCoreApplication::translate("Permissions", "需要授予") +
           QGuiApplication::applicationDisplayName() + permissionText(permission);
}

bool Permissions::checkPermissionSetBefore(int permission) {
    // A key that was never written reads as false, meaning not asked before.
    return preferences().value(preferenceKey(permission), false).toBool();
}

void Permissions::setLocalPermission(int permission) {
    QSettings settings = preferences();
    settings.setValue(preferenceKey(permission), true);
    // Writes the mark out at once instead of waiting for QSettings to do so later.
    settings.sync();
}

QCoro::Task<bool> Permissions::checkPermission(QWidget* context, int permission, KUITheme theme) {
    DevicePermissions& platform = DevicePermissions::instance();
    if (isGranted(platform.status(permission))) co_return true;
    const std::optional<bool> go = co_await showPermissionConfirmDialog(context, permission, theme);
    // "Later", a trip to the settings and a closed dialog all end as false. A permission switched
    // on in the settings is noticed by the status check of the next call.
    if (!go || !*go) co_return false;
    const PermissionStatus answer = co_await DevicePermissions::instance().request(permission);
    co_return isGranted(answer);
}

QCoro::Task<std::optional<bool>> Permissions::showPermissionConfirmDialog(QWidget* context,
                                                                          int permission,
                                                                          KUITheme theme) {
    if (!checkPermissionSetBefore(permission)) {
        // Recorded before the platform request runs, so the mark stays whatever the user answers
        // there.
        setLocalPermission(permission);
        co_return true;
    }
    // The context is used only here, before the coroutine first waits, so it need not outlive the
    // dialog. Without a context or an active window the dialog has no parent.
    QWidget* parent = context != nullptr ? context->window() : QApplication::activeWindow();
    // Deletes itself when closed; a parent that goes first takes it along (answering "closed").
    auto* dialog = new KUIKitPermissionDialog(dialogText(permission), theme, parent);
    dialog->open();
    // open() does not block; the coroutine waits here for the signal. The dialog may already be in
    // its destructor when the answer comes, so it must not be touched afterwards.
    const int answer = co_await qCoro(dialog, &KUIKitPermissionDialog::answered);
    switch (answer) {
        case KUIKitPermissionDialog::later:
            co_return false;
        case KUIKitPermissionDialog::openSettings:
            DevicePermissions::instance().openAppSettings();
            co_return false;
        default:
            co_return std::nullopt;
    }
}

KUIKitPermissionDialog::KUIKitPermissionDialog(const QString& text, const KUITheme& theme,
                                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("permissionDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("permissionText"));
    label->setWordWrap(true);
    label->setContentsMargins(24, 24, 24, 24);
    const QColor textColor = theme.black.value_or(QColor(Qt::black));
    QPalette palette = label->palette();
    // QLabel paints its text in the WindowText role.
    palette.setColor(QPalette::WindowText, textColor);
    label->setPalette(palette);
    layout->addWidget(label);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    auto* row = new QWidget(this);
    row->setFixedHeight(kButtonRowHeight);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* later = new QPushButton(QCoreApplication::translate("Permissions", "以后再说"), row);
    later->setObjectName(QStringLiteral("permissionLaterButton"));
    later->setFlat(true);
    auto* split = new QFrame(row);
    split->setFrameShape(QFrame::VLine);
    split->setFrameShadow(QFrame::Plain);
    auto* open = new QPushButton(QCoreApplication::translate("Permissions", "去开启"), row);
    open->setObjectName(QStringLiteral("permissionOpenButton"));
    open->setFlat(true);
    for (QPushButton* button : {later, open}) {
        // A push button normally keeps its height fixed; Expanding lets both fill the row, and
        // their equal stretch gives them the same width.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    rowLayout->addWidget(later, 1);
    rowLayout->addWidget(split);
    rowLayout->addWidget(open, 1);
    layout->addWidget(row);

    // The local button pointer hides the enumerator of the same name, hence the qualified form in
    // the handler.
    connect(later, &QPushButton::clicked, this,
            [this]() { answer(KUIKitPermissionDialog::later); });
    connect(open, &QPushButton::clicked, this,
            [this]() { answer(KUIKitPermissionDialog::openSettings); });
    // Covers Escape and the window's close button. After a button click it also runs, but answer()
    // ignores the second call.
    connect(this, &QDialog::finished, this, [this]() { answer(closed); });
}

KUIKitPermissionDialog::~KUIKitPermissionDialog() {
    // Covers destruction without a close, such as a parent deleted first; without this signal the
    // waiting coroutine would not resume.
    answer(closed);
}

void KUIKitPermissionDialog::answer(Answer value) {
    if (m_answered) return;
    // Set before the signal and accept(), because accept() raises finished, whose handler calls
    // answer() again with closed.
    m_answered = true;
    Q_EMIT answered(value);
    // With closed, the dialog is already finishing or being destroyed, so only a button's answer
    // has to close it.
    if (value != closed) accept();
}
