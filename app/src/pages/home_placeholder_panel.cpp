#include "home_placeholder_panel.h"

#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "src/navigator.h"
#include "src/pages/privacy_security_settings_page.h"
#include "src/provider/login_user_info.h"
#include "src/routes.h"
#include "src/switch_account.h"
#include "src/widgets/app_style.h"
#include "utils/auth_session.h"
#include "view/app_lock_setting.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QFont appFont(int pixelSize, bool bold = false) {
    return AppStyle::font(pixelSize, bold ? QFont::Bold : QFont::Normal);
}
}  // namespace

HomePlaceholderPanel::HomePlaceholderPanel(QWidget* parent)
    : QWidget(parent), m_userLabel(new QLabel(this)) {
    const QColor primary = AppStyle::primary();
    const QColor background = AppStyle::weakBackground();

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    layout->addStretch(1);

    m_userLabel->setObjectName(QStringLiteral("homeUserLabel"));
    m_userLabel->setFont(appFont(20, true));
    m_userLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_userLabel);

    const QString buttonStyle = QStringLiteral(
                                    "QPushButton { background: %1; color: white; border: none;"
                                    " border-radius: 8px; padding: 10px 24px; }"
                                    "QPushButton:hover { background: %2; }")
                                    .arg(primary.name(), primary.darker(115).name());
    auto addButton = [&](const QString& name, const QString& text, auto onClick) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setFont(appFont(15));
        button->setStyleSheet(buttonStyle);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedWidth(240);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        connect(button, &QPushButton::clicked, this, onClick);
        return button;
    };
    auto pushPage = [this](QWidget* page, const QString& route) {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->push(page, route);
        } else if (Navigator* root = navigatorKey()) {
            root->push(page, route);
        } else {
            page->deleteLater();
        }
    };
    addButton(QStringLiteral("switchAccountButton"), QStringLiteral("切换账号"), [pushPage]() {
        pushPage(new SwitchAccountPage(), QStringLiteral("/switchAccount"));
    });
    addButton(QStringLiteral("privacySecurityButton"), QStringLiteral("账号与安全"), [pushPage]() {
        pushPage(new PrivacySecuritySettingsPage(), QStringLiteral("/privacySecurity"));
    });
    addButton(QStringLiteral("appLockSettingButton"), QStringLiteral("应用锁"), [pushPage]() {
        pushPage(new AppLockSettingPage(), QStringLiteral("/appLockSetting"));
    });
    addButton(QStringLiteral("logoutButton"), QStringLiteral("退出登录"), [this]() { logout(); });
    layout->addStretch(2);

    connect(&LoginUserInfo::instance(), &LoginUserInfo::changed, this,
            &HomePlaceholderPanel::refresh);
    // The kit fetches the signed-in user's own profile after every login (and drops it at
    // logout); nothing else tells the application who signed in.
    if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) {
        connect(selfInfo, &KUISelfInfoViewModel::changed, this, &HomePlaceholderPanel::refresh);
    }
    refresh();
}

QString HomePlaceholderPanel::userText() const {
    return m_userLabel->text();
}

void HomePlaceholderPanel::refresh() {
    // The kit's copy belongs to the current sign-in; LoginUserInfo is only updated when the
    // profile changes and may still hold an earlier account's.
    const auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    const UserInfo& profile = selfInfo && selfInfo->selfInfo()
                                  ? *selfInfo->selfInfo()
                                  : LoginUserInfo::instance().userProfile();
    QString name = profile.nickName.value_or(QString());
    if (name.isEmpty()) name = profile.userID;
    m_userLabel->setText(QStringLiteral("当前用户：") + name);
}

QCoro::Task<> HomePlaceholderPanel::logout() {
    co_await AuthSession::logout(true);
    Routes::instance().directToLoginPage();
}
