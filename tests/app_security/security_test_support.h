#pragma once

#include "src/navigator.h"
#include "test_env.h"
#include "utils/toast_utils.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

// A client configuration pointing at `base` (the in-process server or a scripted one), not loaded.
inline bool writeSecurityEnv(const QString& path, const QString& base, const QString& ca,
                             const QString& key) {
    return !writeEnvFile(path, QStringLiteral("APP_API_BASE=%1\nCA_CERT_FILE=%2\nAPI_BODY_KEY=%3\n")
                                   .arg(base, ca, key))
                .isEmpty();
}

// A window whose root navigator holds a plain first page, so pages can be pushed and popped as
// the application does it.
struct NavigatorHarness {
    std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();
    QWidget* home = new QLabel(QStringLiteral("home"));

    NavigatorHarness() {
        setNavigatorKey(navigator.get());
        ToastUtils::init(navigator.get());
        navigator->resize(1024, 720);
        navigator->push(home, QStringLiteral("/home"));
        navigator->show();
    }
    ~NavigatorHarness() {
        if (navigatorKey() == navigator.get()) setNavigatorKey(nullptr);
    }
};

// Collects the toasts shown while it lives.
struct ToastRecorder {
    QStringList texts;
    QMetaObject::Connection connection;

    ToastRecorder() {
        // A fresh repeat guard, bound again to the window in use.
        ToastUtils::resetForTests();
        if (Navigator* host = navigatorKey()) ToastUtils::init(host);
        connection = QObject::connect(ToastUtils::notifier(), &ToastNotifier::shown,
                                      [this](const QString& text) { texts << text; });
    }
    ~ToastRecorder() { QObject::disconnect(connection); }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }
};
