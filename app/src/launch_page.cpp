#include "launch_page.h"

#include "app_lock_state.h"
#include "chat_client.h"
#include "clock.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "navigator.h"
#include "preferences.h"
#include "provider/default_theme_data.h"
#include "provider/login_account_store.h"
#include "routes.h"
#include "src/widgets/app_style.h"
#include "utils/app_lock_manager.h"
#include "utils/auth_rules.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"
#include "utils/token_manager.h"
#include "view/app_lock_shield.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSysInfo>

#include <algorithm>
#include <cmath>

using AuthRules::nonEmptyText;
using nlohmann::ordered_json;

namespace {
// How often the launch flow looks whether a lock screen opened by someone else has closed.
constexpr qint64 kLockPollMs = 100;
// The logo's picture is this much larger than its resting size, so the overshoot stays sharp.
constexpr qreal kLogoDetail = 1.25;
// Half the side of the square around the centre that the dots and the logo ever cover (the
// logo grows to about 1.2 times its size in the overshoot).
constexpr int kAnimatedHalfSide = LaunchPage::kLogoSize;

double interval(double t, double begin, double end) {
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

QEasingCurve cubicCurve(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Each curve is made once: the splash asks for them on every frame.
double easeInOut(double t) {
    static const QEasingCurve curve = cubicCurve(0.42, 0.0, 0.58, 1.0);
    return curve.valueForProgress(t);
}
double easeOut(double t) {
    static const QEasingCurve curve = cubicCurve(0.0, 0.0, 0.58, 1.0);
    return curve.valueForProgress(t);
}
double easeIn(double t) {
    static const QEasingCurve curve = cubicCurve(0.42, 0.0, 1.0, 1.0);
    return curve.valueForProgress(t);
}
double elasticOut(double t) {
    constexpr double kPeriod = 0.4;
    if (t <= 0.0) return 0.0;
    if (t >= 1.0) return 1.0;
    return std::pow(2.0, -10.0 * t) * std::sin((t - kPeriod / 4.0) * 2.0 * M_PI / kPeriod) + 1.0;
}

// The logo with its rounded corners, drawn once at a size that covers the elastic overshoot.
const QPixmap& roundedLogo(qreal dpr) {
    static QPixmap rounded;
    static qreal madeFor = 0;
    if (madeFor == dpr) return rounded;
    madeFor = dpr;
    const qreal side = LaunchPage::kLogoSize * kLogoDetail;
    // Read at the size drawn: the packaged picture is several times larger.
    const QImage logo = AppStyle::fittedPicture(LaunchPage::kLogoAsset,
                                                QSize(qCeil(side * dpr), qCeil(side * dpr)));
    rounded = QPixmap(QSize(qCeil(side * dpr), qCeil(side * dpr)));
    rounded.setDevicePixelRatio(dpr);
    rounded.fill(Qt::transparent);
    if (logo.isNull()) return rounded;
    QPainter p(&rounded);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, side, side);
    const qreal radius = LaunchPage::kLogoRadius * kLogoDetail;
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    const QSizeF fitted = QSizeF(logo.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    p.drawImage(target, logo, QRectF(logo.rect()));
    return rounded;
}

}  // namespace

LaunchPage::LaunchPage(StartFn onInit, QWidget* parent)
    : QWidget(parent), m_onInit(std::move(onInit)), m_ticker(new ClockTimer(this)) {
    setObjectName(QString::fromUtf8("launchPage"));
    // It fills all it covers: nothing under it is drawn for its frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_startMs = Clock::instance().nowMs();
    m_ticker->setInterval(16);
    connect(m_ticker, &ClockTimer::timeout, this, &LaunchPage::tick);
    m_ticker->start();
    startLaunchFlow();
}

LaunchPage::~LaunchPage() = default;

LaunchPage::Frame LaunchPage::frameAt(double t) {
    Frame f;
    f.scale = 1.0 - easeInOut(interval(t, 0.0, 0.5));
    f.opacity = 1.0 - easeOut(interval(t, 0.3, 0.5));
    f.logoScale = 0.5 + 0.5 * elasticOut(interval(t, 0.4, 1.0));
    f.logoOpacity = easeIn(interval(t, 0.4, 0.6));
    return f;
}

void LaunchPage::setProgress(double progress) {
    m_frozen = true;
    m_ticker->stop();
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void LaunchPage::tick() {
    if (m_frozen) return;
    m_progress = std::clamp(static_cast<double>(Clock::instance().nowMs() - m_startMs) / kSplashMs,
                            0.0, 1.0);
    if (m_progress >= 1.0) m_ticker->stop();
    const Frame f = frameAt(m_progress);
    // The settling end of the elastic moves the logo by less than a pixel's fraction: those
    // frames look like the one before and are not drawn. The last frame always is.
    if (m_progress < 1.0 && !changesVisibly(m_shown, f)) return;
    // Only what the last frame drew and what this one draws changes; the rest of the screen is
    // plain background.
    const QRect drawn = drawnRect(f);
    update(drawn.united(m_shownRect));
    m_shown = f;
    m_shownRect = drawn;
}

QRect LaunchPage::drawnRect(const Frame& f) const {
    const QPointF centre = QRectF(rect()).center();
    QRectF drawn;
    if (f.scale > 0.0 && f.opacity > 0.0) {
        // The dots span the dots' width; the wave lifts them by a fifth of it and stretches the
        // leading one by 0.6 of its width.
        const double halfWidth = kDotsSize / 2.0;
        const double halfHeight = kDotsSize * 0.18 + kDotsSize / 5.0 * 0.6 * 1.6 / 2.0;
        drawn |= QRectF(centre.x() - halfWidth * f.scale, centre.y() - halfHeight * f.scale,
                        2 * halfWidth * f.scale, 2 * halfHeight * f.scale);
    }
    if (f.logoOpacity > 0.0) {
        const double half = kLogoSize / 2.0 * f.logoScale;
        drawn |= QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    }
    if (drawn.isEmpty()) return {};
    return drawn.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(animatedRect());
}

bool LaunchPage::changesVisibly(const Frame& from, const Frame& to) {
    constexpr double kPixel = 1.0 / 20.0;
    constexpr double kLevel = 0.5 / 255.0;
    const bool dotsShow =
        (from.scale > 0.0 && from.opacity > 0.0) || (to.scale > 0.0 && to.opacity > 0.0);
    if (dotsShow) return true;
    return std::abs(to.logoScale - from.logoScale) * kLogoSize / 2.0 >= kPixel ||
           std::abs(to.logoOpacity - from.logoOpacity) >= kLevel;
}

void LaunchPage::paintEvent(QPaintEvent* event) {
    const DefaultThemeData& themeData = DefaultThemeData::instance();
    const bool dark = themeData.isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(event->rect(), dark ? Qt::black : Qt::white);

    const Frame f = frameAt(m_progress);
    const QPointF centre = QRectF(rect()).center();
    const QColor primary = themeData.theme().value(QString::fromUtf8("primaryColor"),
                                                   dark ? QColor(Qt::white) : QColor(Qt::blue));

    // Staggered dots riding a wave: each dot rises and grows a little after its left neighbour.
    if (f.scale > 0.0 && f.opacity > 0.0) {
        p.save();
        p.translate(centre);
        p.scale(f.scale, f.scale);
        p.setOpacity(f.opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(primary);
        constexpr int kDots = 5;
        const double step = kDotsSize / static_cast<double>(kDots);
        const double phase = static_cast<double>(Clock::instance().nowMs() % 1200) / 1200.0;
        for (int i = 0; i < kDots; ++i) {
            const double wave = std::sin(2.0 * M_PI * (phase - i * 0.12));
            const double w = step * 0.6;
            const double h = w * (1.0 + 0.6 * std::max(0.0, wave));
            const double x = -kDotsSize / 2.0 + step * (i + 0.5);
            const double y = -wave * kDotsSize * 0.18;
            p.drawRoundedRect(QRectF(x - w / 2, y - h / 2, w, h), w / 2, w / 2);
        }
        p.restore();
    }

    if (f.logoOpacity > 0.0) {
        p.save();
        p.translate(centre);
        p.scale(f.logoScale, f.logoScale);
        p.setOpacity(std::clamp(f.logoOpacity, 0.0, 1.0));
        const QRectF box(-kLogoSize / 2.0, -kLogoSize / 2.0, kLogoSize, kLogoSize);
        AppStyle::drawScaledPicture(p, box, roundedLogo(devicePixelRatioF()));
        p.restore();
    }
}

QRect LaunchPage::animatedRect() const {
    const QPoint centre = rect().center();
    return QRect(centre - QPoint(kAnimatedHalfSide, kAnimatedHalfSide),
                 QSize(2 * kAnimatedHalfSide + 1, 2 * kAnimatedHalfSide + 1))
        .intersected(rect());
}

bool LaunchPage::isShown() const {
    Navigator* navigator = Navigator::of(this);
    return navigator && navigator->contains(this);
}

void LaunchPage::openLogin() {
    m_hasNavigated = true;
    Routes::instance().directToLoginPage();
}

QString LaunchPage::deviceCode() {
    const QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty()) {
        LogUtils::w(QString::fromUtf8("Device code unavailable"));
        return {};
    }
    return QString::fromLatin1(id);
}

QCoro::Task<> LaunchPage::startLaunchFlow() {
    QPointer<LaunchPage> self(this);
    co_await Clock::sleep(kSplashMs);
    if (!self || !self->isShown() || self->m_hasNavigated) co_return;
    self->m_hasNavigated = true;
    co_await self->checkAutoLogin();
}

QCoro::Task<> LaunchPage::checkAutoLogin() {
    QPointer<LaunchPage> self(this);
    std::optional<LoginAccountStore::Remembered> remembered;
    try {
        remembered = co_await LoginAccountStore::loadRemembered();
    } catch (...) {
        remembered.reset();
    }
    if (!self) co_return;
    Q_EMIT self->autoLoginChecked(remembered.has_value());
    if (remembered) {
        const QString type = remembered->accountType.isEmpty() ? QString::fromUtf8("phone")
                                                               : remembered->accountType;
        co_await performAutoLogin(remembered->account, type, remembered->password);
        co_return;
    }
    co_await Clock::sleep(kNoLoginWaitMs);
    if (self && self->isShown()) self->openLogin();
}

QCoro::Task<> LaunchPage::performAutoLogin(QString account, QString accountType, QString password) {
    QPointer<LaunchPage> self(this);
    // Any way out but the home screen drops the session token this attempt may have stored:
    // a half-finished sign-in must not leave a usable token behind.
    bool reachedHome = false;
    bool tokenStored = false;
    auto giveUp = [&self]() {
        if (self && self->isShown()) self->openLogin();
    };
    std::exception_ptr error;
    try {
        const QString serviceId = Preferences::instance()
                                      .getString(Preferences::Key::kDefaultServiceId)
                                      .value_or(kDefaultServiceId);
        ordered_json body = ordered_json::object();
        body["login_type"] = "password";
        body["account_type"] = accountType.toStdString();
        body["account"] = account.toStdString();
        body["password"] = password.toStdString();
        body["verification_code"] = "";
        body["service_id"] = serviceId.toStdString();
        body["device_code"] = deviceCode().toStdString();
        AppRequestOptions options;
        options.data = body;
        options.isEncrypt = true;
        options.isWithToken = false;
        const ServerReply reply =
            co_await appRequest(IMDemoConfig::appApiBase(), QString::fromUtf8("POST"),
                                QString::fromUtf8("/api/v1/auth/login"), options);
        if (!self) co_return;
        const auto codeIt = reply.body.find("code");
        if (codeIt == reply.body.end() || !codeIt->is_number_integer() ||
            codeIt->get<qint64>() != 200) {
            giveUp();
            co_return;
        }
        const ordered_json data =
            reply.body.contains("data") ? reply.body["data"] : ordered_json::object();
        TokenManager::instance().updateFromLoginData(data);
        tokenStored = true;
        const ordered_json user =
            data.is_object() && data.contains("user") ? data["user"] : ordered_json::object();
        const std::optional<QString> chatId = nonEmptyText(user, "chat_id");
        const std::optional<QString> userSig = nonEmptyText(data, "userSig");
        if (!chatId || !userSig || IMDemoConfig::sdkAppID() == 0) {
            giveUp();
            co_return;
        }
        if (m_onInit) co_await m_onInit();
        if (self) {
            CoreServicesImpl* core = KIMUIKitCore::getInstance();
            const ChatResult login = co_await core->login(*chatId, *userSig);
            if (self && login.code != 0) giveUp();
            if (self && login.code == 0) co_await self->finishAutoLogin(*chatId, user);
            reachedHome = self && self->m_reachedHome;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!reachedHome && tokenStored) TokenManager::instance().clearAll();
    if (error && !reachedHome) giveUp();
}

QCoro::Task<> LaunchPage::finishAutoLogin(QString chatId, nlohmann::ordered_json user) {
    QPointer<LaunchPage> self(this);
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    if (const std::optional<QString> username = nonEmptyText(user, "username")) {
        QList<QString> ids;
        ids.append(chatId);
        const auto profiles = co_await kitChatClient().getUsersInfo(ids);
        const bool hasNick = profiles.ok() && profiles.data && !profiles.data->isEmpty() &&
                             !profiles.data->first().nickName.value_or(QString()).isEmpty();
        if (!hasNick) {
            UserInfo info;
            info.nickName = *username;
            co_await core->setSelfInfo(info);
        }
        if (!self) co_return;
    }
    if (!self->isShown()) co_return;
    const bool locked = co_await AppLockManager::isEnabled();
    if (!self) co_return;
    Navigator* navigator = Navigator::of(self);
    if (locked && navigator && self->isShown() && AppLockState::isLockScreenShowing) {
        // A return to the window during the splash already put a lock screen up: wait for that
        // one instead of stacking a second.
        while (AppLockState::isLockScreenShowing) {
            co_await Clock::sleep(kLockPollMs);
            if (!self) co_return;
        }
        // Lowered by the wipe, which put up the login page in place of everything.
        if (!AppLockState::isUnlockedThisSession) co_return;
    } else if (locked && navigator && self->isShown() && !AppLockState::isUnlockedThisSession) {
        AppLockShield* shield = AppLockShield::raiseOver(navigator->window());
        bool unlocked = false;
        if (shield) unlocked = co_await shield->waitLowered();
        // The wipe put up the login page in place of everything.
        if (!self || !unlocked) co_return;
    }
    if (self && self->isShown()) {
        self->m_reachedHome = true;
        self->m_hasNavigated = true;
        Routes::instance().directToHomePage();
    }
}
