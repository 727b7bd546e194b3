// Renders the account-security screens offscreen to PNG files in the folder given as the first
// argument (default /tmp/shots-p), to compare them with what the screens must show.
#include "src/change_phone_number.h"
#include "src/navigator.h"
#include "src/pages/privacy_security_settings_page.h"
#include "src/privacy_settings.h"
#include "src/provider/default_theme_data.h"
#include "src/security_settings.h"
#include "src/set_email.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/switch_button.h"
#include "utils/token_manager.h"
#include "view/app_lock_screen.h"
#include "view/app_lock_setting.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Builds seven settings pages in the light theme and again in the dark one, and saves one picture
// of each, 14 in all. main() sets the theme before it builds a page, and shoot() sizes and shows
// the page, then runs the event loop for 300 ms so that layout and painting settle before the
// grab. Each page lives in its own block and is gone before the next is built.
void shoot(QWidget* page, const QString& folder, const QString& name, QSize size) {
    page->resize(size);
    page->show();
    QTest::qWait(300);
    page->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    // The offscreen plugin needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots-p");
    QDir().mkpath(folder);
    // The pointer far off every page, so no hover highlight ends up in a picture.
    QCursor::setPos(5000, 5000);
    const QSize desktop(1024, 720);
    TokenManager::instance().setPhone(QStringLiteral("138 0000 0001"));

    for (bool dark : {false, true}) {
        DefaultThemeData::instance().setTheme(dark ? DefTheme::dark() : DefTheme::light());
        // Light pictures get no suffix, so one page gives set_email.png and set_email_dark.png.
        const QString suffix = dark ? QStringLiteral("_dark") : QString();
        {
            PrivacySecuritySettingsPage page;
            shoot(&page, folder, QStringLiteral("privacy_security_menu") + suffix, desktop);
        }
        {
            AppLockScreen screen;
            shoot(&screen, folder, QStringLiteral("app_lock_screen") + suffix, desktop);
        }
        {
            AppLockSettingPage page;
            page.resize(desktop);
            page.show();
            // The page gets time to settle before its switch is tapped. The tap comes before
            // shoot(), whose own wait then covers the cards that appear.
            QTest::qWait(1500);
            // Switched on, so both code cards show.
            if (auto* row = page.findChild<CustomOperationItem*>(QStringLiteral("lockSwitchRow")))
                QTest::mouseClick(row->switchButton(), Qt::LeftButton);
            shoot(&page, folder, QStringLiteral("app_lock_setting") + suffix, desktop);
        }
        {
            SecuritySettingsPage page;
            shoot(&page, folder, QStringLiteral("security_settings") + suffix, desktop);
        }
        {
            ChangePhoneNumberPage page;
            shoot(&page, folder, QStringLiteral("change_phone_number") + suffix, desktop);
        }
        {
            SetEmailPage page;
            shoot(&page, folder, QStringLiteral("set_email") + suffix, desktop);
        }
        {
            PrivacySettingsPage page;
            // Extra time in the event loop before the page is first shown, on top of the wait in
            // shoot().
            QTest::qWait(500);
            shoot(&page, folder, QStringLiteral("privacy_settings") + suffix, desktop);
        }
    }
    DefaultThemeData::instance().setTheme(DefTheme::light());
    return 0;
}
