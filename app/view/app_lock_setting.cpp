/*
 * Builds the settings page for the app lock: a switch, two password cards and a save button,
 * placed in a stacked body that shows a loading page first. The constructor wires everything and
 * then starts loadState(), which reads the stored flag, applies it and swaps in the form. The
 * switch changes only m_enabled and what is visible; handleSave() later reads that flag and the
 * two fields and passes the result to AppLockManager. Both coroutines can outlive the page, so
 * they watch it through a QPointer and check it after each wait before touching members.
 */
#include "app_lock_setting.h"

#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/custom_operation_item.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/settings_page_frame.h"
#include "utils/app_lock_manager.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Digits only: whatever else is typed or pasted is dropped as it comes in.
void keepDigitsOnly(QLineEdit* field) {
    // textEdited fires for the user's edits but not for setText(), so the rewrite below does not
    // call this handler again.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        QString digits;
        digits.reserve(text.size());
        int cursor = field->cursorPosition();
        for (int i = 0; i < text.size(); ++i) {
            // Compares against ASCII 0 to 9, so full-width and other Unicode digits are dropped
            // too.
            if (text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
                digits.append(text.at(i));
            else if (i < field->cursorPosition())
                --cursor;
        }
        if (digits != text) {
            field->setText(digits);
            // setText() leaves the cursor at the end, so it has to be put back for edits in the
            // middle.
            field->setCursorPosition(qBound(0, cursor, digits.size()));
        }
    });
}

}  // namespace

AppLockSettingPage::AppLockSettingPage(QWidget* parent) : QWidget(parent) {
    auto* appBar = new PageAppBar(tr("锁屏设置"));
    appBar->setBackVisible(false);
    QVBoxLayout* layout =
        SettingsPageFrame::build(this, QStringLiteral("appLockSettingPage"), appBar);
    m_body = SettingsPageFrame::addLoadingBody(this, layout);

    auto* form = new QWidget(m_body);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 10, 0, 16);
    formLayout->setSpacing(0);
    m_switchRow =
        new CustomOperationItem({.title = tr("开启应用锁"),
                                 .kind = CustomOperationItem::kSwitch,
                                 .switchValue = m_enabled,
                                 .onSwitchChange = [this](bool on) { setEnabledFlag(on); }},
                                form);
    m_switchRow->setObjectName(QString::fromUtf8("lockSwitchRow"));
    formLayout->addWidget(m_switchRow);

    m_cards = new QWidget(form);
    m_cards->setObjectName(QString::fromUtf8("codeCards"));
    auto* cardsLayout = new QVBoxLayout(m_cards);
    cardsLayout->setContentsMargins(16, 6, 16, 0);
    cardsLayout->setSpacing(12);
    m_unlockField = new QLineEdit(m_cards);
    m_unlockField->setObjectName(QString::fromUtf8("unlockPasswordInput"));
    m_unlockField->setPlaceholderText(tr("输入用于正常解锁的密码"));
    m_destroyField = new QLineEdit(m_cards);
    m_destroyField->setObjectName(QString::fromUtf8("destroyPasswordInput"));
    m_destroyField->setPlaceholderText(tr("输入该密码将清除所有数据"));
    cardsLayout->addWidget(buildInputCard(tr("打开密码"), m_unlockField, false));
    cardsLayout->addWidget(buildInputCard(tr("销毁密码"), m_destroyField, true));
    // Matches the initial m_enabled of false; setEnabledFlag() shows the cards once the lock is
    // known to be on.
    m_cards->setVisible(false);
    formLayout->addWidget(m_cards);
    formLayout->addStretch(1);

    m_saveButton = new QPushButton(tr("保存"), form);
    m_saveButton->setObjectName(QString::fromUtf8("saveButton"));
    m_saveButton->setFixedHeight(48);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    AppStyle::setStyleSheet(m_saveButton, AppStyle::primaryButtonStyle(8));
    auto* buttonRow = new QVBoxLayout;
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(m_saveButton);
    formLayout->addLayout(buttonRow);
    m_body->addWidget(form);
    m_body->setCurrentIndex(0);

    connect(m_saveButton, &QPushButton::clicked, this, [this] { handleSave(); });
    // Must be connected before loadState() runs: the coroutine starts at once and, if its wait
    // finishes without suspending, emits loaded() before the constructor returns.
    connect(this, &AppLockSettingPage::loaded, appBar, [appBar] { appBar->setBackVisible(true); });

    loadState();
}

AppLockSettingPage::~AppLockSettingPage() = default;

QWidget* AppLockSettingPage::buildInputCard(const QString& title, QLineEdit* field,
                                            bool isWarning) {
    auto* card = new QWidget(m_cards);
    card->setObjectName(isWarning ? QString::fromUtf8("destroyCard")
                                  : QString::fromUtf8("unlockCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The style is bound to the card's object name, which must therefore be set first. Without the
    // selector the background and radius would spread to the label and field inside.
    card->setStyleSheet(QString::fromUtf8("#%1 { background: white; border-radius: 12px; }")
                            .arg(card->objectName()));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 12);
    column->setSpacing(8);

    auto* label = new QLabel(title, card);
    label->setObjectName(QString::fromUtf8("cardTitle"));
    AppStyle::setFont(label, 16, QFont::Bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     isWarning ? QColor::fromRgba(0xFFF44336) : AppStyle::text());
    label->setPalette(palette);
    column->addWidget(label);

    field->setParent(card);
    field->setEchoMode(QLineEdit::Password);
    // Hints only steer input methods and on-screen keyboards; they reject nothing, so
    // keepDigitsOnly() does the actual filtering.
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData |
                               Qt::ImhNoPredictiveText);
    AppStyle::setFont(field, 16);
    field->setMinimumHeight(40);
    field->setStyleSheet(
        QString::fromUtf8(
            "QLineEdit { border: 1px solid #DDDDDD; border-radius: 8px; padding: 0 10px;"
            " background: white; }"
            "QLineEdit:focus { border-color: %1; }")
            .arg(AppStyle::primary().name()));
    keepDigitsOnly(field);
    column->addWidget(field);
    return card;
}

// Shared by the switch's callback and loadState(), so flag, switch and cards stay in step. It
// stores nothing.
void AppLockSettingPage::setEnabledFlag(bool enabled) {
    m_enabled = enabled;
    m_switchRow->setSwitchValue(enabled);
    m_cards->setVisible(enabled);
}

QCoro::Task<> AppLockSettingPage::loadState() {
    QPointer<AppLockSettingPage> self(this);
    bool enabled = false;
    try {
        enabled = co_await AppLockManager::isEnabled();
    } catch (const std::exception& error) {
        // Shown as off; nothing is written until "保存".
        LogUtils::e(QString::fromUtf8("app lock state unreadable: ") +
                    QString::fromUtf8(error.what()));
    }
    // The page may have been destroyed during the wait; from here on members are used.
    if (!self) co_return;
    m_loading = false;
    setEnabledFlag(enabled);
    m_body->setCurrentIndex(1);
    Q_EMIT loaded();
}

// With the switch off, the fields are ignored and the lock is disabled. With it on, both codes
// must pass the checks before enableLock() runs; a failed check returns early and leaves the page
// open with its input.
QCoro::Task<> AppLockSettingPage::handleSave() {
    QPointer<AppLockSettingPage> self(this);
    try {
        if (!m_enabled) {
            co_await AppLockManager::disableLock();
            // Needs nothing from the page, so the result is announced even if the page has gone in
            // the meantime.
            ToastUtils::toastSuccess(tr("锁屏已关闭"));
            if (!self) co_return;
            Q_EMIT saved();
            close();
            co_return;
        }
        const QString unlock = m_unlockField->text().trimmed();
        const QString destroy = m_destroyField->text().trimmed();
        if (unlock.isEmpty() || destroy.isEmpty()) {
            ToastUtils::toast(tr("密码不能为空"));
            co_return;
        }
        // Equal codes are also prefixes of each other, so this test comes first to give the more
        // exact message.
        if (unlock == destroy) {
            ToastUtils::toast(tr("打开密码和销毁密码不能相同"));
            co_return;
        }
        // The lock screen checks after every digit, so the shorter of a prefix pair would always
        // match first and the longer one could never be typed.
        if (unlock.startsWith(destroy) || destroy.startsWith(unlock)) {
            // For example, "12" with "1234" is refused in either order, while "1234" with "1243"
            // passes.
            ToastUtils::toast(tr("密码不能包含前缀关系"));
            co_return;
        }
        co_await AppLockManager::enableLock(unlock, destroy);
        ToastUtils::toastSuccess(tr("设置成功"));
        if (!self) co_return;
        Q_EMIT saved();
        close();
    } catch (const std::exception& error) {
        // The keyring refused: nothing was stored, so the page stays with what was typed and
        // says so instead of leaving the user to believe the lock is set.
        LogUtils::e(QString::fromUtf8("app lock not saved: ") + QString::fromUtf8(error.what()));
        // Unlike success, a failure is shown only while the page still exists; the log entry is
        // written either way.
        if (self) ToastUtils::toast(tr("保存失败"));
    }
}

// Hides QWidget::close(), which is not virtual: calls within this class pop the page from its
// navigator instead of closing a widget. Without a navigator nothing happens.
void AppLockSettingPage::close() {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
