/*
 * Backs the registration page by passing the typed form through the shared AuthRules checks and
 * requests. Sending a code starts the countdown, which blocks another request until it ends. A
 * successful registration does not sign the user in; it closes the page and asks them to log in.
 */
#include "register_view_model.h"

#include "src/navigator.h"
#include "utils/toast_utils.h"

#include <QWidget>

RegisterViewModel::RegisterViewModel(QObject* parent)
    : QObject(parent), m_countdown(new CodeCountdown(this)) {
    connect(m_countdown, &CodeCountdown::changed, this, &RegisterViewModel::changed);
}

RegisterViewModel::~RegisterViewModel() {
    dispose();
}

bool RegisterViewModel::isRegisterEnabled() const {
    return m_form.isComplete();
}

void RegisterViewModel::setActiveTabIndex(int index) {
    m_form.tab = index;
    m_form.clearFields();
    Q_EMIT changed();
}

void RegisterViewModel::setServiceID(const QString& id) {
    m_serviceID = id;
    Q_EMIT changed();
}

QCoro::Task<> RegisterViewModel::sendCode() {
    // A running countdown refuses the request silently, whichever account is now typed, because
    // switching tabs does not stop it.
    if (m_countdown->isRunning()) co_return;
    const QString account = m_form.account();
    if (const auto problem = AuthRules::accountProblem(m_form.byEmail(), account)) {
        ToastUtils::toast(*problem);
        co_return;
    }

    QPointer<RegisterViewModel> self(this);
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::requestCode(account, m_form.accountType(), QStringLiteral("register"));
    const std::optional<ServerReply> reply = co_await std::move(request);
    // The model dies with its page: a reply for a closed page starts nothing.
    if (!self) co_return;
    if (AuthRules::showCodeOutcome(reply)) m_countdown->start();
}

QCoro::Task<> RegisterViewModel::registerAccount(QWidget* context) {
    if (const auto problem = m_form.problem()) {
        ToastUtils::toast(*problem);
        co_return;
    }

    // Only the page is guarded, because nothing after the wait uses a member of the model.
    QPointer<QWidget> page(context);
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::post(QStringLiteral("/api/v1/auth/register"), m_form.requestBody(m_serviceID));
    const std::optional<ServerReply> reply = co_await std::move(request);
    if (!AuthRules::acceptedOrToast(reply, tr("注册失败"))) co_return;
    ToastUtils::toastSuccess(tr("注册成功，请登录"));
    // If the user closed the page meanwhile, the success toast still appears and there is nothing
    // left to remove.
    if (page) {
        if (Navigator* nav = Navigator::of(page)) nav->remove(page);
    }
}

void RegisterViewModel::dispose() {
    m_countdown->stop();
}
