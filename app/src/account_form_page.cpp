/*
 * Provides the base for account forms: a derived page stacks input rows and one button, then sends
 * its requests through the coroutines here. Both requests hold a guarded pointer to the page
 * across the wait, because the user can close it before the answer arrives. Request outcomes are
 * handed to AuthRules, which decides whether they count as accepted. Once done, a page takes
 * itself out of whichever navigator holds it.
 */
#include "account_form_page.h"

#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_page_frame.h"
#include "utils/auth_rules.h"
#include "utils/token_manager.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AccountFormPage::AccountFormPage(const QString& objectName, const QString& title, QWidget* parent)
    : QWidget(parent) {
    // With no phone in the session, or an empty one, m_currentPhone stays empty, so derived pages
    // need to test only for emptiness.
    if (const auto phone = TokenManager::instance().phone(); phone && !phone->isEmpty())
        m_currentPhone = *phone;
    QVBoxLayout* column = SettingsPageFrame::build(this, objectName, new PageAppBar(title));
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(20, 20, 20, 20);
    m_body->setSpacing(1);
    column->addLayout(m_body, 1);
}

AccountFormPage::~AccountFormPage() = default;

VerificationInputRow* AccountFormPage::addRow(const QString& rowName, const QString& fieldName,
                                              const QString& label, const QString& hint,
                                              VerificationInputRow::Keyboard keyboard,
                                              const QString& buttonText) {
    auto* row = new VerificationInputRow(label, hint, keyboard, buttonText, this);
    row->setObjectName(rowName);
    row->field()->setObjectName(fieldName);
    m_body->addWidget(row);
    return row;
}

QPushButton* AccountFormPage::addButton(const QString& objectName, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setFixedHeight(50);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setStyleSheet(button, AppStyle::primaryButtonStyle(25));
    m_body->addSpacing(40);
    m_body->addWidget(button);
    // The stretch takes up the space left below the button. Rows must be added before the button,
    // as a later one would land under this stretch at the bottom of the page.
    m_body->addStretch(1);
    return button;
}

QCoro::Task<> AccountFormPage::sendCode(QString account, QString accountType, QString scene,
                                        VerificationInputRow* row, bool withErrorMessage) {
    QPointer<AccountFormPage> self(this);
    // The row gets its own guard, since it is a raw pointer used after the wait and could be
    // destroyed separately from the page.
    QPointer<VerificationInputRow> target(row);
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::requestCode(std::move(account), std::move(accountType), std::move(scene), true);
    const std::optional<ServerReply> reply = co_await std::move(request);
    // Nothing of the page may be touched before this check; if either widget is gone, the reply is
    // dropped without a message.
    if (!self || !target) co_return;
    if (AuthRules::showCodeOutcome(reply, withErrorMessage)) target->startCountdown();
}

QCoro::Task<bool> AccountFormPage::submit(QString path, nlohmann::ordered_json body,
                                          QString fallback) {
    QPointer<AccountFormPage> self(this);
    QCoro::Task<std::optional<ServerReply>> request =
        AuthRules::post(std::move(path), std::move(body), true);
    const std::optional<ServerReply> reply = co_await std::move(request);
    // A page closed meanwhile leaves the session as it was.
    if (!self) co_return false;
    co_return AuthRules::acceptedOrToast(reply, fallback, false);
}

std::optional<QString> AccountFormPage::codeProblem(const QString& code, const QString& missing,
                                                    const QString& wrongLength) {
    const QString trimmed = code.trimmed();
    // Spaces alone count as missing, while " 123 " is trimmed to three characters and reported as
    // the wrong length. The caller's own text is left untrimmed.
    if (trimmed.isEmpty()) return missing;
    if (trimmed.size() != AuthRules::kCodeLength) return wrongLength;
    return std::nullopt;
}

void AccountFormPage::mousePressEvent(QMouseEvent* event) {
    // A tap on the background takes the focus away from the fields.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void AccountFormPage::close() {
    // This page goes, by identity: after an answer the top of the stack may be another page.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        // The navigator may hold a wrapper around this page instead of the page itself, so each
        // ancestor is tried until one is found in the stack. Where no navigator is found, nothing
        // is closed.
        Navigator* navigator = Navigator::of(w);
        if (!navigator) return;
        if (navigator->contains(w)) {
            navigator->remove(w);
            return;
        }
    }
}
