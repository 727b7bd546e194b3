#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

// The steps that move the user between the top-level places. Each takes a widget and navigates
// with that widget's navigator (Navigator::of, or the widget itself when it is one).
class InitStep {
public:
    static inline const QString kHomeRouteName = QStringLiteral("/homePage");
    static inline const QString kLoginRouteName = QStringLiteral("/login");
    static constexpr int kStickerDelayMs = 500;

    using StartFn = std::function<QCoro::Task<>()>;

    // Starts `init` without waiting for it and sets the sticker packages 500 ms later.
    static void checkLogin(QWidget* context, StartFn init);
    // Builds the sticker packages of Const::emojiList() into CustomStickerPackageData.
    static void setCustomSticker(QWidget* context);
    // Clears the unlocked-this-session mark, closes the kit's desktop popup and makes the login
    // page the only page (500 ms fade).
    static void directToLogin(QWidget* context);
    // Makes the home screen (desktop or phone layout by the form factor) the only page, as the
    // route "/homePage" (500 ms fade).
    static void directToHomePage(QWidget* context);
    // A new home screen in the layout the form factor of `navigator`'s window asks for, on
    // `tab` (0 messages, 1 contacts, 2 me).
    static QWidget* newHomePage(QWidget* navigator, int tab = 0);
    // Closes the kit's desktop popup; nothing else.
    static QCoro::Task<> removeLocalSetting();

    // The navigator a step uses for `context`.
    static class Navigator* navigatorFor(QWidget* context);
};
