#pragma once

#include "config.h"
#include "preferences.h"
#include "src/navigator.h"
#include "test_env.h"
#include "utils/toast_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Writes a client configuration that points at `base` and loads it.
inline bool loadClientConfig(const QTemporaryDir& dir, const QString& base,
                             const QString& caFile = {}, const QString& bodyKey = {}) {
    QString text = QStringLiteral("APP_API_BASE=%1\nSMS_LOGIN_HTTP_BASE=%1\n").arg(base);
    if (!caFile.isEmpty()) text += QStringLiteral("CA_CERT_FILE=%1\n").arg(caFile);
    if (!bodyKey.isEmpty()) text += QStringLiteral("API_BODY_KEY=%1\n").arg(bodyKey);
    return IMDemoConfig::loadFile(writeEnvFile(dir.filePath(QStringLiteral("client.env")), text));
}

// Leaves the process without a loaded configuration, so every request throws.
inline bool unloadClientConfig(const QTemporaryDir& dir) {
    const QString path = writeEnvFile(dir.filePath(QStringLiteral("empty.env")), QByteArray());
    if (path.isEmpty()) return false;
    IMDemoConfig::loadFile(path);
    return !IMDemoConfig::isLoaded();
}

// Every toast shown while it lives.
class ToastRecorder {
public:
    ToastRecorder() {
        m_connection = QObject::connect(ToastUtils::notifier(), &ToastNotifier::shown,
                                        [this](const QString& text) { m_texts.append(text); });
    }
    ~ToastRecorder() { QObject::disconnect(m_connection); }
    const QStringList& texts() const { return m_texts; }
    QString last() const { return m_texts.isEmpty() ? QString() : m_texts.last(); }
    void clear() { m_texts.clear(); }

private:
    QStringList m_texts;
    QMetaObject::Connection m_connection;
};

// A window with a navigator whose first page stands for the login page, so pages under test
// are pushed, popped and return results as in the program.
class NavigatorHarness {
public:
    explicit NavigatorHarness(QSize size = {900, 700}) : m_window(std::make_unique<QWidget>()) {
        m_window->resize(size);
        // The toast overlay first, so it is the window's first child.
        ToastUtils::init(m_window.get());
        m_nav = new Navigator(m_window.get());
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_nav);
        m_login = new QWidget();
        m_login->setObjectName(QStringLiteral("loginStandIn"));
        m_nav->push(m_login, QStringLiteral("/login"));
        m_window->show();
    }
    ~NavigatorHarness() {
        m_window.reset();
        ToastUtils::resetForTests();
    }
    Navigator* nav() const { return m_nav; }
    QWidget* window() const { return m_window.get(); }
    QWidget* login() const { return m_login; }

    template <typename Page>
    Page* push(Page* page, const QString& route = {}) {
        m_nav->push(page, route);
        return page;
    }

private:
    std::unique_ptr<QWidget> m_window;
    Navigator* m_nav;
    QWidget* m_login;
};

// Types text the way a user does: keystrokes for ASCII, an input-method commit for the rest
// (Chinese is entered through an input method).
inline void typeText(QLineEdit* input, const QString& text) {
    input->setFocus();
    QString ascii;
    const auto flush = [&] {
        if (!ascii.isEmpty()) QTest::keyClicks(input, ascii);
        ascii.clear();
    };
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            ascii.append(c);
            continue;
        }
        flush();
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QCoreApplication::sendEvent(input, &commit);
    }
    flush();
}

inline void typeInto(QWidget* page, const char* objectName, const QString& text) {
    auto* input = page->findChild<QLineEdit*>(QString::fromLatin1(objectName));
    QVERIFY2(input, objectName);
    typeText(input, text);
}

inline QPushButton* button(QWidget* page, const char* objectName) {
    return page->findChild<QPushButton*>(QString::fromLatin1(objectName));
}
