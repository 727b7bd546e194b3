#pragma once

#include "theme/kui_theme.h"

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// Asks for a device permission before the kit uses a device: the camera (1) for a photo, the
// microphone (7) before voice recording. The first time the kit asks the system directly; every
// later time, while the permission is still missing, it shows its own explanation, which can
// send the user to the system's settings. Whether it asked before is kept in the preferences
// store under "permission<n>".
class Permissions {
public:
    static constexpr int kCamera = 1;
    static constexpr int kMicrophone = 7;

    // True when the kit may use the device.
    static QCoro::Task<bool> checkPermission(QWidget* context, int permission, KUITheme theme);
    // The first time: records the ask and answers true without showing anything. Later: the
    // explanation dialog; "以后再说" and "去开启" answer false (the latter also opens the system
    // settings), closing it otherwise answers none.
    static QCoro::Task<std::optional<bool>> showPermissionConfirmDialog(QWidget* context,
                                                                        int permission,
                                                                        KUITheme theme);
    static bool checkPermissionSetBefore(int permission);
    static void setLocalPermission(int permission);

    static QString preferenceKey(int permission);
    // The explanation of permission `permission` (empty for numbers without a text).
    static QString permissionText(int permission);
    // "需要授予", the application's display name, the explanation.
    static QString dialogText(int permission);
};

// The explanation dialog (object name "permissionDialog"): the text, a divider, and a 48-pixel
// row of two text buttons split by a vertical divider.
class KUIKitPermissionDialog : public QDialog {
    Q_OBJECT
public:
    enum Answer { closed = 0, later = 1, openSettings = 2 };

    KUIKitPermissionDialog(const QString& text, const KUITheme& theme, QWidget* parent);
    ~KUIKitPermissionDialog() override;

Q_SIGNALS:
    // Exactly once: the button pressed, or `closed`.
    void answered(int answer);

private:
    void answer(Answer value);

    bool m_answered = false;
};
