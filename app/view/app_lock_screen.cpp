/*
 * Draws the lock page and turns digits from its keypad or the keyboard into password checks. Each
 * digit goes through onNumberTap(), which appends it and starts verifyPassword() at once, so there
 * is no confirm key; m_verifying blocks further input until the asynchronous check is back. The
 * result unlocks, lets the user type on, or wipes the stored data and leads to the login page.
 * Apart from that flow, fitTo() chooses a layout for the room it is given and applyTheme()
 * recolours the labels, icon and spinner.
 */
#include "app_lock_screen.h"

#include "app_lock_shield.h"
#include "clock.h"
#include "src/app_lock_state.h"
#include "src/init_step.h"
#include "src/korvane_chat_app.h"
#include "src/provider/chat_background_model.h"
#include "src/provider/default_theme_data.h"
#include "src/provider/local_setting.h"
#include "src/widgets/app_style.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/tinted_icon.h"
#include "utils/app_lock_manager.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDotSize = 14;
constexpr int kDotGap = 12;
constexpr int kIconSize = 64;
constexpr int kSpinnerSize = 24;

struct LockColors {
    QColor background;
    QColor text;
    QColor weakText;
    QColor key;
    QColor keyPressed;
};

// Worked out anew on each call, so a caller gets the colours of the theme in force at that moment.
LockColors lockColors() {
    const bool dark = AppStyle::isDark();
    LockColors colors;
    colors.background = AppStyle::weakBackground();
    colors.text = dark ? QColor(Qt::white) : QColor(Qt::black);
    // The same text colour, thinned by alpha: 180 of 255 is about 71 % on dark, 140 about 55 % on
    // light.
    colors.weakText = dark ? QColor(255, 255, 255, 180) : QColor(0, 0, 0, 140);
    // Light keys are opaque (the top byte FF is the alpha); dark ones are white at 26 of 255,
    // about 10 %, so the background shows through.
    colors.key = dark ? QColor(255, 255, 255, 26) : QColor::fromRgba(0xFFE0E0E0);
    colors.keyPressed = dark ? QColor(255, 255, 255, 60) : QColor::fromRgba(0xFFC8C8C8);
    return colors;
}

// Each arg() fills the lowest placeholder still open, so the calls must keep the order colours,
// radius, text size, pressed colour. A radius of half the key makes it round: a 60 px key gets 30
// px. HexArgb keeps the alpha of the translucent dark keys, which the plain colour name would
// lose.
QString keyStyle(const LockColors& colors, int textSize, int keySize) {
    return QString::fromUtf8(
               "QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
               " font-family: 'Microsoft YaHei', 'Noto Sans CJK SC'; font-size: %4px; }"
               "QPushButton:pressed { background: %5; }")
        .arg(colors.key.name(QColor::HexArgb), colors.text.name(QColor::HexArgb))
        .arg(keySize / 2)
        .arg(textSize)
        .arg(colors.keyPressed.name(QColor::HexArgb));
}

// The in-memory settings providers read the emptied store again: the wipe leaves nothing of the
// user's choices in use.
void resetSettingsInUse() {
    LocalSetting::instance().loadSettingsFromLocal();
    ChatBackgroundModel::instance().reload();
    DefaultThemeData::instance().loadTheme();
}

}  // namespace

// Builds everything once with the roomy sizes. The spacers are kept as members because fitTo()
// later resizes them instead of rebuilding the page. applyTheme() and refresh() come last, since
// they use the labels, the dots and the spinner.
AppLockScreen::AppLockScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromUtf8("appLockScreen"));
    setFocusPolicy(Qt::StrongFocus);

    // The text and the keypad stand one above the other, or side by side in a low window.
    m_outer = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_outer->setContentsMargins(24, 24, 24, 24);
    m_outer->setSpacing(0);
    m_outer->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(0);
    header->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QString::fromUtf8("lockIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    header->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_iconGap = new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed);
    header->addSpacerItem(m_iconGap);

    m_title = new QLabel(tr("应用已锁定"), this);
    m_title->setObjectName(QString::fromUtf8("title"));
    AppStyle::setFont(m_title, 24, QFont::Bold);
    header->addWidget(m_title, 0, Qt::AlignHCenter);
    header->addSpacing(8);

    m_subtitle = new QLabel(tr("请验证密码以继续"), this);
    m_subtitle->setObjectName(QString::fromUtf8("subtitle"));
    AppStyle::setFont(m_subtitle, 16);
    header->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    m_dotsGap = new QSpacerItem(0, 32, QSizePolicy::Minimum, QSizePolicy::Fixed);
    header->addSpacerItem(m_dotsGap);

    auto* dots = new QLabel(this);
    dots->setObjectName(QString::fromUtf8("dots"));
    dots->setFixedHeight(kDotSize);
    // Each dot takes 14 + 12 = 26 px, so the room for kMaxDots dots is reserved from the start and
    // the row does not widen as digits come in.
    dots->setMinimumWidth(kMaxDots * (kDotSize + kDotGap));
    dots->setAlignment(Qt::AlignCenter);
    m_dots = dots;
    header->addWidget(m_dots, 0, Qt::AlignHCenter);
    header->addStretch(1);
    m_outer->addLayout(header);
    // Square, because its height separates the two parts when stacked and its width when they
    // stand side by side.
    m_split = new QSpacerItem(40, 40, QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_outer->addSpacerItem(m_split);

    const LockColors colors = lockColors();
    m_keypad = new QGridLayout;
    m_keypad->setHorizontalSpacing(24);
    m_keypad->setVerticalSpacing(20);
    const auto makeKey = [&](const QString& text, const QString& name, int textSize) {
        auto* key = new QPushButton(text, this);
        key->setObjectName(name);
        key->setFixedSize(kKeySize, kKeySize);
        key->setCursor(Qt::PointingHandCursor);
        // Without focus on the keys, a click leaves it on the page, and typed digits keep reaching
        // keyPressEvent().
        key->setFocusPolicy(Qt::NoFocus);
        AppStyle::setStyleSheet(key, keyStyle(colors, textSize, kKeySize));
        // Stored with the key because fitTo() builds the style anew for another key size and must
        // keep the text size.
        key->setProperty("textSize", textSize);
        m_keys.append(key);
        return key;
    };
    for (int digit = 1; digit <= 9; ++digit) {
        QPushButton* key =
            makeKey(QString::number(digit), QString::fromUtf8("key%1").arg(digit), 28);
        connect(key, &QPushButton::clicked, this, [this, digit] { onNumberTap(digit); });
        // Three to a row: 5 goes to row 1, column 1, and 9 to row 2, column 2, counted from zero.
        // Row 3 is left for clear, 0 and backspace.
        m_keypad->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
    }
    QPushButton* clear = makeKey(tr("清空"), QString::fromUtf8("clearButton"), 16);
    connect(clear, &QPushButton::clicked, this, [this] { onClear(); });
    m_keypad->addWidget(clear, 3, 0);
    QPushButton* zero = makeKey(QString::fromUtf8("0"), QString::fromUtf8("key0"), 28);
    connect(zero, &QPushButton::clicked, this, [this] { onNumberTap(0); });
    m_keypad->addWidget(zero, 3, 1);
    QPushButton* backspace = makeKey({}, QString::fromUtf8("deleteButton"), 16);
    backspace->setIcon(
        QIcon(tintedIcon(QString::fromUtf8("backspace"), 28, colors.text, devicePixelRatioF())));
    backspace->setIconSize(QSize(28, 28));
    connect(backspace, &QPushButton::clicked, this, [this] { onDelete(); });
    m_keypad->addWidget(backspace, 3, 2);

    auto* keypadColumn = new QVBoxLayout;
    keypadColumn->setSpacing(0);
    keypadColumn->addStretch(1);
    auto* keypadRow = new QHBoxLayout;
    keypadRow->addStretch(1);
    keypadRow->addLayout(m_keypad);
    keypadRow->addStretch(1);
    keypadColumn->addLayout(keypadRow);
    m_spinnerGap = new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::Fixed);
    keypadColumn->addSpacerItem(m_spinnerGap);

    auto* spinner = new ProgressSpinner(kSpinnerSize, this);
    spinner->setObjectName(QString::fromUtf8("verifyingIndicator"));
    m_progress = spinner;
    // Keeps its room while hidden, so the keypad does not jump when a check starts.
    QSizePolicy keep = spinner->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(keep);
    keypadColumn->addWidget(m_progress, 0, Qt::AlignHCenter);
    keypadColumn->addStretch(1);
    m_outer->addLayout(keypadColumn);
    m_outer->addStretch(1);

    applyTheme();
    refresh();
}

// The keys are always sized together, so the first one stands for all.
int AppLockScreen::keySize() const {
    return m_keys.isEmpty() ? kKeySize : m_keys.first()->width();
}

bool AppLockScreen::isSideBySide() const {
    return m_outer->direction() == QBoxLayout::LeftToRight;
}

// Tries three layouts in order: roomy, compact, and text beside keypad. Sizes are calculated first
// and applied together at the end; each call sets every value, so a window made larger again gets
// the roomy layout back.
void AppLockScreen::fitTo(const QSize& room) {
    struct Fit {
        bool sideBySide = false;
        bool icon = true;
        int margin = 24;
        int key = kKeySize;
        int rowGap = 20;
        int columnGap = 24;
        int split = 40;
        int dotsGap = 32;
        int spinnerGap = 24;
    };
    const int titleHeight = m_title->sizeHint().height();
    const int subtitleHeight = m_subtitle->sizeHint().height();
    const int spinnerHeight = kSpinnerSize;
    // Four rows with three gaps between them: 60 px keys and 20 px gaps need 4 * 60 + 3 * 20 = 300
    // px.
    const auto keypadHeight = [](const Fit& f) { return 4 * f.key + 3 * f.rowGap; };
    // The 20 under the icon and the 8 under the title repeat the spacings set in the constructor
    // and must change with them.
    const auto headerHeight = [&](const Fit& f) {
        return (f.icon ? kIconSize + 20 : 0) + titleHeight + 8 + subtitleHeight + f.dotsGap +
               kDotSize;
    };
    // Holds for the stacked layouts only, where header and keypad add up; the side-by-side layout
    // is measured separately below.
    const auto height = [&](const Fit& f) {
        return 2 * f.margin + headerHeight(f) + f.split + keypadHeight(f) + f.spinnerGap +
               spinnerHeight;
    };

    Fit fit;
    if (height(fit) > room.height()) {
        // Without the icon and with closer rows first; the keys shrink only when that is not
        // enough.
        Fit compact;
        // These values save 172 px before a key shrinks: 84 for the icon and its gap, 24 between
        // key rows, and 16 each from the margins, the dots gap, the split and the spinner gap.
        compact.icon = false;
        compact.margin = 16;
        compact.rowGap = 12;
        compact.columnGap = 20;
        compact.split = 24;
        compact.dotsGap = 16;
        compact.spinnerGap = 8;
        // Measured with full-size keys, so a negative value is what the keys must give up. Shared
        // by four rows, a spare of -40 makes each key 10 px smaller; the clamp stops at
        // kMinKeySize, and a positive spare does not enlarge them.
        const int spare = room.height() - height(compact);
        compact.key = std::clamp(kKeySize + spare / 4, kMinKeySize, kKeySize);
        fit = compact;
        // Considered only once the keys fall below seven tenths of their full size, for example
        // under 42 px for a full size of 60.
        if (compact.key < kKeySize * 7 / 10 && room.width() > room.height()) {
            // A low, wide window: the text beside the keypad, the keypad as high as the window.
            Fit side = compact;
            side.sideBySide = true;
            side.margin = 12;
            side.rowGap = 8;
            side.columnGap = 16;
            side.split = 32;
            side.spinnerGap = 4;
            // Height no longer counts the header. Margins, row gaps, spinner gap and spinner take
            // 24 + 24 + 4 + 24 = 76 px, so a room 316 px high allows keys of 240 / 4 = 60 px.
            const int byHeight = (room.height() - 2 * side.margin - 3 * side.rowGap -
                                  side.spinnerGap - spinnerHeight) /
                                 4;
            const int headerWidth =
                std::max({m_title->sizeHint().width(), m_subtitle->sizeHint().width(),
                          m_dots->minimumWidth()});
            // Three key columns with two gaps share what the header leaves: at 600 px wide with a
            // 200 px header, (600 - 24 - 200 - 32 - 32) / 3 = 104 px.
            const int byWidth =
                (room.width() - 2 * side.margin - headerWidth - side.split - 2 * side.columnGap) /
                3;
            // The smaller limit counts, as the keys must fit in both directions.
            side.key = std::clamp(std::min(byHeight, byWidth), kMinKeySize, kKeySize);
            // Taken only when it really gives larger keys; a narrow room can make the compact
            // stack the better one.
            if (side.key > compact.key) fit = side;
        }
    }

    m_outer->setDirection(fit.sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_outer->setContentsMargins(fit.margin, fit.margin, fit.margin, fit.margin);
    m_icon->setVisible(fit.icon);
    // The gap goes with the icon, or a hidden icon would still leave 20 px above the title.
    m_iconGap->changeSize(0, fit.icon ? 20 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_dotsGap->changeSize(0, fit.dotsGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_split->changeSize(fit.split, fit.split, QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinnerGap->changeSize(0, fit.spinnerGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_keypad->setHorizontalSpacing(fit.columnGap);
    m_keypad->setVerticalSpacing(fit.rowGap);
    // The corner radius depends on the key size, so a new size needs a new style too; an unchanged
    // size skips the restyling of every key.
    if (fit.key != keySize()) {
        const LockColors colors = lockColors();
        for (QPushButton* key : std::as_const(m_keys)) {
            key->setFixedSize(fit.key, fit.key);
            AppStyle::setStyleSheet(key,
                                    keyStyle(colors, key->property("textSize").toInt(), fit.key));
        }
    }
    // QSpacerItem::changeSize() does not tell the layout, so without invalidate() the old gaps
    // would stay in use; activate() then lays out at once.
    m_outer->invalidate();
    m_outer->activate();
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
    // The cast holds because the constructor puts nothing but a ProgressSpinner into m_progress.
    static_cast<ProgressSpinner*>(m_progress)->setColor(colors.text);
    update();
}

void AppLockScreen::refresh() {
    const LockColors colors = lockColors();
    // Only the drawing is capped: a longer entry keeps all its digits and shows kMaxDots dots.
    const int count = qMin(enteredLength(), kMaxDots);
    auto* dots = static_cast<QLabel*>(m_dots);
    if (count == 0) {
        dots->clear();
    } else {
        const qreal dpr = devicePixelRatioF();
        // No gap after the last dot: three dots take 3 * 14 + 2 * 12 = 66 px. At a pixel ratio of
        // 1.5 the pixmap is 99 by 21 device pixels, while the painter goes on in logical units.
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
        // The painter must let go of the pixmap before the label takes it.
        painter.end();
        dots->setPixmap(pixmap);
    }
    dots->setProperty("dotCount", count);
    m_progress->setVisible(m_verifying);
}

void AppLockScreen::onNumberTap(int digit) {
    // Digits that come during a check are dropped, not queued.
    if (m_verifying) return;
    // A desktop has no haptic engine; the tick of the phone layout has no counterpart here.
    m_entered.append(QChar(u'0' + digit));
    refresh();
    // Not awaited: control returns here when the check first suspends, and the coroutine finishes
    // from the event loop.
    verifyPassword();
}

// Shortening the entry starts no check; the next digit does.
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

// Checks the whole entry after each digit: typing 1, 2, 3 checks "1", "12" and "123". A wrong
// result is therefore the normal state of an unfinished password and shows no error.
QCoro::Task<> AppLockScreen::verifyPassword() {
    if (m_entered.isEmpty()) co_return;
    // The page may be destroyed while the coroutine is suspended; this pointer then turns null,
    // and no member may be touched after a co_await before it is tested.
    QPointer<AppLockScreen> self(this);
    // Set before the check starts, so that no digit, delete or clear changes m_entered while it
    // runs.
    m_verifying = true;
    refresh();

    // Stays `wrong` when the check throws, so an error keeps the lock up.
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
            // The unlock is recorded before the signal and the lowering, so whatever reacts to
            // either already finds the session unlocked.
            AppLockState::lastUnlockTime = Clock::instance().nowMs();
            AppLockState::isUnlockedThisSession = true;
            m_entered.clear();
            Q_EMIT unlocked();
            if (AppLockShield* shield = AppLockShield::holding(this)) shield->lower();
            co_return;
        }
        case PasswordCheckResult::destroy: {
            // The entry goes before the wipe starts, while m_verifying stays set and keeps the
            // keypad dead throughout.
            m_entered.clear();
            const DestroyResult outcome = co_await AppLockManager::performDestroy();
            // The settings in use go back to their defaults with the stored ones.
            resetSettingsInUse();
            // Tested only after the settings were reset, as that step does not need the page; the
            // steps below do.
            if (!self) co_return;
            Q_EMIT wipeFinished(outcome.failures);
            // The next sign-in starts the chat service afresh (its log and folders were erased).
            KorvaneChatApp::resetSDKState();
            // The way every sign-out reaches the login page, which resets the kit's popups too.
            InitStep::directToLogin(this);
            // Comes after directToLogin(), so the shield still covers the window when the change
            // of page starts, and before the message below, because toasts are dropped while the
            // lock holds them.
            if (AppLockShield* shield = AppLockShield::holding(this)) shield->lowerForSignIn();
            // What could not be erased is still on this computer: the user must know.
            if (!outcome.ok()) ToastUtils::toast(outcome.message(), ToastIcon::errorOutline);
            co_return;
        }
        case PasswordCheckResult::wrong:
            // The digits stay, since the next one may complete the password; after a typing
            // mistake the user deletes or clears.
            m_verifying = false;
            refresh();
            co_return;
    }
}

void AppLockScreen::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Qt numbers the digit keys in sequence, so Key_7 - Key_0 is 7; digits of the number pad carry
    // the same codes.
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
            // The base class ignores the key, which then travels up to the parents.
            QWidget::keyPressEvent(event);
    }
}

// False as well when no shield holds this page.
bool AppLockScreen::isGuarding() const {
    const AppLockShield* shield = AppLockShield::holding(this);
    return shield && shield->isGuarding();
}

void AppLockScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Asks for the colour at each paint, so the update() in applyTheme() is enough to change the
    // background.
    painter.fillRect(rect(), lockColors().background);
}
