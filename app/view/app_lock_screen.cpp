#include "app_lock_screen.h"

#include "app_lock_guard.h"
#include "clock.h"
#include "login.h"
#include "src/app_lock_state.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/tinted_icon.h"
#include "utils/app_lock_manager.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kDotSize = 14;
constexpr int kDotGap = 12;
constexpr int kIconSize = 64;

struct LockColors {
    QColor background;
    QColor text;
    QColor weakText;
    QColor key;
    QColor keyPressed;
};

LockColors lockColors() {
    const bool dark = AppStyle::isDark();
    LockColors colors;
    colors.background = AppStyle::weakBackground();
    colors.text = dark ? QColor(Qt::white) : QColor(Qt::black);
    colors.weakText = dark ? QColor(255, 255, 255, 180) : QColor(0, 0, 0, 140);
    colors.key = dark ? QColor(255, 255, 255, 26) : QColor::fromRgba(0xFFE0E0E0);
    colors.keyPressed = dark ? QColor(255, 255, 255, 60) : QColor::fromRgba(0xFFC8C8C8);
    return colors;
}

QString keyStyle(const LockColors& colors, int textSize) {
    return QString::fromUtf8(
               "QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
               " font-family: 'Microsoft YaHei', 'Noto Sans CJK SC'; font-size: %4px; }"
               "QPushButton:pressed { background: %5; }")
        .arg(colors.key.name(QColor::HexArgb), colors.text.name(QColor::HexArgb))
        .arg(AppLockScreen::kKeySize / 2)
        .arg(textSize)
        .arg(colors.keyPressed.name(QColor::HexArgb));
}

}  // namespace

AppLockScreen::AppLockScreen(QWidget* parent) : QWidget(parent), m_guard(new AppLockGuard(this)) {
    setObjectName(QString::fromUtf8("appLockScreen"));
    setFocusPolicy(Qt::StrongFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QString::fromUtf8("lockIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    outer->addWidget(m_icon, 0, Qt::AlignHCenter);
    outer->addSpacing(20);

    m_title = new QLabel(tr("应用已锁定"), this);
    m_title->setObjectName(QString::fromUtf8("title"));
    AppStyle::setFont(m_title, 24, QFont::Bold);
    outer->addWidget(m_title, 0, Qt::AlignHCenter);
    outer->addSpacing(8);

    m_subtitle = new QLabel(tr("请验证密码以继续"), this);
    m_subtitle->setObjectName(QString::fromUtf8("subtitle"));
    AppStyle::setFont(m_subtitle, 16);
    outer->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    outer->addSpacing(32);

    auto* dots = new QLabel(this);
    dots->setObjectName(QString::fromUtf8("dots"));
    dots->setFixedHeight(kDotSize);
    dots->setMinimumWidth(kMaxDots * (kDotSize + kDotGap));
    dots->setAlignment(Qt::AlignCenter);
    m_dots = dots;
    outer->addWidget(m_dots, 0, Qt::AlignHCenter);
    outer->addSpacing(40);

    const LockColors colors = lockColors();
    auto* keypad = new QGridLayout;
    keypad->setHorizontalSpacing(24);
    keypad->setVerticalSpacing(20);
    const auto makeKey = [&](const QString& text, const QString& name, int textSize) {
        auto* key = new QPushButton(text, this);
        key->setObjectName(name);
        key->setFixedSize(kKeySize, kKeySize);
        key->setCursor(Qt::PointingHandCursor);
        key->setFocusPolicy(Qt::NoFocus);
        AppStyle::setStyleSheet(key, keyStyle(colors, textSize));
        return key;
    };
    for (int digit = 1; digit <= 9; ++digit) {
        QPushButton* key =
            makeKey(QString::number(digit), QString::fromUtf8("key%1").arg(digit), 28);
        connect(key, &QPushButton::clicked, this, [this, digit] { onNumberTap(digit); });
        keypad->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
    }
    QPushButton* clear = makeKey(tr("清空"), QString::fromUtf8("clearButton"), 16);
    connect(clear, &QPushButton::clicked, this, [this] { onClear(); });
    keypad->addWidget(clear, 3, 0);
    QPushButton* zero = makeKey(QString::fromUtf8("0"), QString::fromUtf8("key0"), 28);
    connect(zero, &QPushButton::clicked, this, [this] { onNumberTap(0); });
    keypad->addWidget(zero, 3, 1);
    QPushButton* backspace = makeKey({}, QString::fromUtf8("deleteButton"), 16);
    backspace->setIcon(
        QIcon(tintedIcon(QString::fromUtf8("backspace"), 28, colors.text, devicePixelRatioF())));
    backspace->setIconSize(QSize(28, 28));
    connect(backspace, &QPushButton::clicked, this, [this] { onDelete(); });
    keypad->addWidget(backspace, 3, 2);

    auto* keypadRow = new QHBoxLayout;
    keypadRow->addStretch(1);
    keypadRow->addLayout(keypad);
    keypadRow->addStretch(1);
    outer->addLayout(keypadRow);
    outer->addSpacing(24);

    auto* spinner = new ProgressSpinner(24, this);
    spinner->setObjectName(QString::fromUtf8("verifyingIndicator"));
    m_progress = spinner;
    // Keeps its room while hidden, so the keypad does not jump when a check starts.
    QSizePolicy keep = spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(keep);
    outer->addWidget(m_progress, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    applyTheme();
    refresh();
}

AppLockScreen::~AppLockScreen() = default;

int AppLockScreen::enteredLength() const {
    return static_cast<int>(m_entered.size());
}

bool AppLockScreen::isVerifying() const {
    return m_verifying;
}

void AppLockScreen::applyTheme() {
    const LockColors colors = lockColors();
    for (QLabel* label : {m_title, m_subtitle}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == m_title ? colors.text : colors.weakText);
        label->setPalette(palette);
    }
    m_icon->setPixmap(
        tintedIcon(QString::fromUtf8("lock"), kIconSize, colors.text, devicePixelRatioF()));
    static_cast<ProgressSpinner*>(m_progress)->setColor(colors.text);
    update();
}

void AppLockScreen::refresh() {
    const LockColors colors = lockColors();
    const int count = qMin(enteredLength(), kMaxDots);
    auto* dots = static_cast<QLabel*>(m_dots);
    if (count == 0) {
        dots->clear();
    } else {
        const qreal dpr = devicePixelRatioF();
        const int width = count * kDotSize + (count - 1) * kDotGap;
        QPixmap pixmap(qRound(width * dpr), qRound(kDotSize * dpr));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.text);
        for (int i = 0; i < count; ++i)
            painter.drawEllipse(QRectF(i * (kDotSize + kDotGap), 0, kDotSize, kDotSize));
        painter.end();
        dots->setPixmap(pixmap);
    }
    dots->setProperty("dotCount", count);
    m_progress->setVisible(m_verifying);
}

void AppLockScreen::onNumberTap(int digit) {
    if (m_verifying) return;
    // A desktop has no haptic engine; the tick of the phone layout has no counterpart here.
    m_entered.append(QChar(u'0' + digit));
    refresh();
    verifyPassword();
}

void AppLockScreen::onDelete() {
    if (m_verifying || m_entered.isEmpty()) return;
    m_entered.chop(1);
    refresh();
}

void AppLockScreen::onClear() {
    if (m_verifying || m_entered.isEmpty()) return;
    m_entered.clear();
    refresh();
}

QCoro::Task<> AppLockScreen::verifyPassword() {
    if (m_entered.isEmpty()) co_return;
    QPointer<AppLockScreen> self(this);
    m_verifying = true;
    refresh();

    PasswordCheckResult result = PasswordCheckResult::wrong;
    try {
        result = co_await AppLockManager::checkPassword(m_entered);
    } catch (const std::exception& error) {
        // Unreadable codes match nothing, as missing ones do.
        LogUtils::e(QString::fromUtf8("app lock codes unreadable: ") +
                    QString::fromUtf8(error.what()));
    }
    if (!self) co_return;

    switch (result) {
        case PasswordCheckResult::correct: {
            AppLockState::lastUnlockTime = Clock::instance().nowMs();
            AppLockState::isUnlockedThisSession = true;
            m_entered.clear();
            Q_EMIT unlocked();
            if (Navigator* navigator = Navigator::of(this)) navigator->pop(QVariant(true));
            co_return;
        }
        case PasswordCheckResult::destroy: {
            m_entered.clear();
            const DestroyResult outcome = co_await AppLockManager::performDestroy();
            if (!self) co_return;
            Q_EMIT wipeFinished(outcome.failures);
            if (Navigator* navigator = Navigator::forWidget(this)) {
                const Navigator::PageBuilder build = []() -> QWidget* { return new LoginPage; };
                navigator->pushAndRemoveAll(build, {}, false);
            }
            // What could not be erased is still on this computer: the user must know.
            if (!outcome.ok()) ToastUtils::toast(outcome.message(), ToastIcon::errorOutline);
            co_return;
        }
        case PasswordCheckResult::wrong:
            m_verifying = false;
            refresh();
            co_return;
    }
}

void AppLockScreen::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        onNumberTap(key - Qt::Key_0);
        return;
    }
    switch (key) {
        case Qt::Key_Backspace:
            onDelete();
            return;
        case Qt::Key_Escape:
        case Qt::Key_Back:
            // The lock cannot be dismissed.
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

bool AppLockScreen::isGuarding() const {
    return m_guard->isEngaged();
}

void AppLockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Whatever was open over the pages goes, and nothing else of the window takes input.
    m_guard->engage();
}

void AppLockScreen::hideEvent(QHideEvent* event) {
    m_guard->release();
    QWidget::hideEvent(event);
}

void AppLockScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), lockColors().background);
}
