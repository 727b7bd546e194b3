/*
 * Builds a settings page with two tappable rows and fills them from the account data that
 * TokenManager holds locally. Loading a value reads it, drops it when the rule check fails, and
 * ends in refresh, which rewrites both rows from the two cached strings. A tap pushes an editing
 * page on the navigator and suspends until that page closes; then only the value that page deals
 * with is loaded again.
 */
#include "security_settings.h"

#include "change_phone_number.h"
#include "set_email.h"
#include "src/navigator.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_page_frame.h"
#include "src/widgets/tap_area.h"
#include "utils/auth_rules.h"
#include "utils/token_manager.h"

#include <QPointer>
#include <QVBoxLayout>

SecuritySettingsPage::SecuritySettingsPage(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = SettingsPageFrame::build(this, QStringLiteral("securitySettingsPage"),
                                                   new PageAppBar(tr("安全设置")));

    m_phoneRow = new CustomOperationItem({.title = tr("手机号码"),
                                          .value = kUnbound,
                                          .showArrow = true,
                                          .kind = CustomOperationItem::kArrow});
    m_phoneRow->setObjectName(QString::fromUtf8("phoneRow"));
    m_emailRow = new CustomOperationItem({.title = tr("邮箱"),
                                          .value = kUnbound,
                                          .showArrow = true,
                                          .kind = CustomOperationItem::kArrow});
    m_emailRow->setObjectName(QString::fromUtf8("emailRow"));

    auto* phoneTap = new TapArea(
        m_phoneRow, [this] { openChangePhone(); }, this);
    phoneTap->setObjectName(QString::fromUtf8("phoneTap"));
    auto* emailTap = new TapArea(
        m_emailRow, [this] { openSetEmail(); }, this);
    emailTap->setObjectName(QString::fromUtf8("emailTap"));
    layout->addSpacing(10);
    layout->addWidget(phoneTap);
    layout->addSpacing(10);
    layout->addWidget(emailTap);
    layout->addStretch(1);

    // Must come after both rows exist: the first load already calls refresh, which writes to both
    // of them.
    loadUserInfo();
}

SecuritySettingsPage::~SecuritySettingsPage() = default;

void SecuritySettingsPage::loadUserInfo() {
    loadPhoneNumber();
    loadEmail();
}

void SecuritySettingsPage::loadPhoneNumber() {
    const auto phone = TokenManager::instance().phone();
    // Shown as stored (blanks or dashes included) when its digits form a valid number.
    m_phone = phone && !phone->trimmed().isEmpty() && AuthRules::isValidPhone(*phone) ? *phone
                                                                                      : QString();
    refresh();
}

void SecuritySettingsPage::loadEmail() {
    const auto email = TokenManager::instance().email();
    // An address with blanks around it is shown as none.
    m_email = email && AuthRules::isValidEmailAsTyped(*email) ? *email : QString();
    refresh();
}

// An empty cached string means no usable value. It becomes kUnbound only here, so shownPhone and
// shownEmail return an empty string while the row shows the placeholder.
void SecuritySettingsPage::refresh() {
    m_phoneRow->setValue(m_phone.trimmed().isEmpty() ? kUnbound : m_phone);
    m_emailRow->setValue(m_email.trimmed().isEmpty() ? kUnbound : m_email);
}

QCoro::Task<> SecuritySettingsPage::openChangePhone() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    // This page can be destroyed while the coroutine is suspended; the pointer is then null and
    // the reload is skipped.
    QPointer<SecuritySettingsPage> self(this);
    const Navigator::PageBuilder build = []() -> QWidget* { return new ChangePhoneNumberPage; };
    // GCC 12: named locals before co_await (see README, Contributing)
    co_await navigator->pushForResult(build);
    // The pushed page's result is ignored: the stored number is read again however that page was
    // closed.
    if (self) self->loadPhoneNumber();
}

// Works like openChangePhone, but reloads only the address. Without a navigator the tap does
// nothing.
QCoro::Task<> SecuritySettingsPage::openSetEmail() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    QPointer<SecuritySettingsPage> self(this);
    const Navigator::PageBuilder build = []() -> QWidget* { return new SetEmailPage; };
    // GCC 12: named locals before co_await (see README, Contributing)
    co_await navigator->pushForResult(build);
    if (self) self->loadEmail();
}
