#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>

class ClockTimer;

// The first screen: a two-second splash (the loading dots shrink and fade, the logo fades in and
// grows with an elastic overshoot), then a silent login with the remembered account, or the
// login page. A silent login that succeeds passes the app lock (when it is on) and opens the
// home screen; every failure opens the login page without a message.
class LaunchPage : public QWidget {
    Q_OBJECT
public:
    using StartFn = std::function<QCoro::Task<>()>;

    static constexpr int kSplashMs = 2000;
    static constexpr int kNoLoginWaitMs = 1000;
    static constexpr int kLogoSize = 120;
    static constexpr int kLogoRadius = 20;
    static constexpr int kDotsSize = 50;
    static inline const QString kDefaultServiceId = QStringLiteral("18");
    static inline const QString kLogoAsset = QStringLiteral(":/assets/logo_transparent.png");

    // `onInit`: the chat-service start (KorvaneChatApp::initIMSDKAndAddIMListeners).
    explicit LaunchPage(StartFn onInit, QWidget* parent = nullptr);
    ~LaunchPage() override;

    bool hasNavigated() const { return m_hasNavigated; }

    // The four animated values at `progress` (0 to 1 over the 2 s).
    struct Frame {
        double scale;
        double opacity;
        double logoScale;
        double logoOpacity;
    };
    static Frame frameAt(double progress);
    // Freezes the animation at `progress` (screenshots).
    void setProgress(double progress);
    double progress() const { return m_progress; }

    // The part of the screen the animation ever repaints (the rest stays background).
    QRect animatedRect() const;
    // The part that frame `f` draws in (dots and logo with a pixel of anti-aliasing around).
    QRect drawnRect(const Frame& f) const;
    // Whether going from `from` to `to` moves or fades anything by a visible amount (a twentieth
    // of a pixel, half a level of opacity); the moving dots always change while they show.
    static bool changesVisibly(const Frame& from, const Frame& to);

    // The Windows-style device identifier; empty when it cannot be read.
    static QString deviceCode();

Q_SIGNALS:
    // The remembered login was looked up: `remembered` says whether a silent login follows.
    void autoLoginChecked(bool remembered);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> startLaunchFlow();
    QCoro::Task<> checkAutoLogin();
    QCoro::Task<> performAutoLogin(QString account, QString accountType, QString password);
    // Steps after a successful chat sign-in: the nickname, the app lock, the home screen.
    QCoro::Task<> finishAutoLogin(QString chatId, nlohmann::ordered_json user);
    // The screen is still on its navigator's stack.
    bool isShown() const;
    void openLogin();
    void tick();

    StartFn m_onInit;
    bool m_hasNavigated = false;
    bool m_reachedHome = false;
    ClockTimer* m_ticker;
    qint64 m_startMs = 0;
    double m_progress = 0.0;
    bool m_frozen = false;
    // What the last requested frame drew, so the next one repaints only that and its own part.
    Frame m_shown{1.0, 1.0, 0.5, 0.0};
    QRect m_shownRect;
};
