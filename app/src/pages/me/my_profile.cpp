#include "src/pages/me/my_profile.h"

#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/pages/privacy_security_settings_page.h"
#include "src/provider/login_user_info.h"
#include "src/routes.h"
#include "src/switch_account.h"
#include "src/widgets/app_style.h"
#include "ui/widgets/avatar.h"
#include "utils/auth_session.h"
#include "view/app_lock_setting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MyProfile::MyProfile(QWidget* parent)
    : QWidget(parent),
      m_avatar(new Avatar(QString(), this)),
      m_userLabel(new QLabel(this)),
      m_userIDLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("myProfilePage"));
    const QColor primary = AppStyle::primary();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppStyle::weakBackground());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("myProfileCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#myProfileCard { background: %1; border-radius: 12px; }")
                            .arg(AppStyle::css(AppStyle::card())));
    card->setMaximumWidth(480);
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(20, 20, 20, 20);
    cardRow->setSpacing(16);
    m_avatar->setParent(card);
    m_avatar->setFixedSize(64, 64);
    cardRow->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(6);
    m_userLabel->setParent(card);
    m_userLabel->setObjectName(QStringLiteral("homeUserLabel"));
    m_userLabel->setFont(AppStyle::font(20, QFont::Bold));
    m_userLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(m_userLabel);
    m_userIDLabel->setParent(card);
    m_userIDLabel->setObjectName(QStringLiteral("myProfileUserID"));
    m_userIDLabel->setFont(AppStyle::font(13));
    m_userIDLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_userIDLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
    names->addWidget(m_userIDLabel);
    cardRow->addLayout(names, 1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    const QString buttonStyle = QStringLiteral(
                                    "QPushButton { background: %1; color: white; border: none;"
                                    " border-radius: 8px; padding: 10px 24px; }"
                                    "QPushButton:hover { background: %2; }")
                                    .arg(primary.name(), primary.darker(115).name());
    auto addButton = [&](const QString& name, const QString& text, auto onClick) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setFont(AppStyle::font(15));
        button->setStyleSheet(buttonStyle);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedWidth(240);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        connect(button, &QPushButton::clicked, this, onClick);
        return button;
    };
    addButton(QStringLiteral("switchAccountButton"), QStringLiteral("切换账号"), [this]() {
        NeighbourPageRouting::pushPage(this, new SwitchAccountPage(),
                                       QStringLiteral("/switchAccount"));
    });
    addButton(QStringLiteral("privacySecurityButton"), QStringLiteral("账号与安全"), [this]() {
        NeighbourPageRouting::pushPage(this, new PrivacySecuritySettingsPage(),
                                       QStringLiteral("/privacySecurity"));
    });
    addButton(QStringLiteral("appLockSettingButton"), QStringLiteral("应用锁"), [this]() {
        NeighbourPageRouting::pushPage(this, new AppLockSettingPage(),
                                       QStringLiteral("/appLockSetting"));
    });
    addButton(QStringLiteral("logoutButton"), QStringLiteral("退出登录"), [this]() { logout(); });
    layout->addStretch(1);

    connect(&LoginUserInfo::instance(), &LoginUserInfo::changed, this, &MyProfile::refresh);
    // The kit fetches the signed-in user's own profile after every login (and drops it at
    // logout); nothing else tells the application who signed in.
    if (auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>()) {
        connect(selfInfo, &KUISelfInfoViewModel::changed, this, &MyProfile::refresh);
    }
    refresh();
}

QString MyProfile::userText() const {
    return m_userLabel->text();
}

QString MyProfile::userIDText() const {
    return m_userIDLabel->text();
}

void MyProfile::refresh() {
    // The kit's copy belongs to the current sign-in; LoginUserInfo is only updated when the
    // profile changes and may still hold an earlier account's.
    const auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    const UserInfo& profile = selfInfo && selfInfo->selfInfo()
                                  ? *selfInfo->selfInfo()
                                  : LoginUserInfo::instance().userProfile();
    QString name = profile.nickName.value_or(QString());
    if (name.isEmpty()) name = profile.userID;
    m_userLabel->setText(name);
    m_userIDLabel->setText(QStringLiteral("ID: ") + profile.userID);
    m_avatar->setFaceUrl(profile.faceUrl.value_or(QString()));
}

QCoro::Task<> MyProfile::logout() {
    co_await AuthSession::logout(true);
    Routes::instance().directToLoginPage();
}
