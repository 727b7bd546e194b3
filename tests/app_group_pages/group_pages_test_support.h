#pragma once

#include "../app_neighbour_pages/neighbour_test_support.h"
#include "chat/chat_service.h"
#include "config.h"
#include "kit_fixture.h"
#include "test_screenshot.h"
#include "test_server.h"
#include "utils/toast_utils.h"
#include "utils/token_manager.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The kit signed in as a user with an application account, the application's REST client
// pointed at the same in-process server with that user's token, and the toasts shown.
struct GroupEnv {
    static inline const QString kPassword = QStringLiteral("secret123");
    std::unique_ptr<KitFixture> kit = std::make_unique<KitFixture>();
    QTemporaryDir dir;
    CreatedAccount me;
    QStringList toasts;

    // `clockShift` moves the chat service's clock before the kit connects, so that its time and
    // the device's differ.
    bool start(qint64 clockShift = 0) {
        ToastUtils::resetForTests();
        QObject::connect(ToastUtils::notifier(), &ToastNotifier::shown, ToastUtils::notifier(),
                         [this](const QString& text) { toasts.append(text); });
        const QString env = dir.filePath(QStringLiteral("client.env"));
        if (!kit->server().writeClientEnv(env) || !IMDemoConfig::loadFile(env)) return false;
        me = kit->server().createAccount(QStringLiteral("13900000001"), QString(), kPassword,
                                         QStringLiteral("我"));
        if (clockShift != 0) chat().advanceClock(clockShift);
        if (me.chatID.isEmpty() || !kit->signIn(me.chatID) || !kit->waitForSelfInfo()) {
            return false;
        }
        TokenManager::instance().setToken(kit->server().token(me.chatID));
        return true;
    }
    ~GroupEnv() {
        QObject::disconnect(ToastUtils::notifier(), nullptr, nullptr, nullptr);
        TokenManager::instance().clearAll();
    }

    TestServer& server() { return kit->server(); }
    lumora::server::ChatService& chat() { return kit->chat(); }
    const QString& self() const { return me.chatID; }

    // A group of `type` owned by `owner` with the members at their roles.
    QString makeGroup(const QString& owner, const QList<NewGroupMember>& members,
                      const QString& type = QStringLiteral("Public"),
                      const QString& name = QStringLiteral("周末爬山")) {
        return chat().createGroupAs(owner, type, name, members).data.value_or(QString());
    }
    // A group of `type` with `others` in which the signed-in user is at `myRole`: its owner at
    // 400, else a member of `owner`'s group (listed first).
    QString makeGroupAtRole(int myRole, const QString& owner, const QList<NewGroupMember>& others,
                            const QString& type = QStringLiteral("Public")) {
        if (myRole == 400) return makeGroup(self(), others, type);
        QList<NewGroupMember> members{NewGroupMember{self(), myRole}};
        members += others;
        return makeGroup(owner, members, type);
    }
    // Users of the chat service, ID and nick name.
    void createUsers(const QList<std::pair<QString, QString>>& users) {
        for (const auto& [id, nick] : users) kit->createUser(id, nick);
    }
};

// `page` once it says it is no longer loading; nullptr when that does not come.
template <class Page>
Page* whenLoaded(Page* page) {
    if (!QTest::qWaitFor([page]() { return !page->isLoading(); }, 5000)) return nullptr;
    return page;
}

// Writes a picture of `widget` into LUMORA_SCREENSHOT_DIR when that is set.
inline void saveGroupShot(QWidget* widget, const QString& name) {
    saveTestScreenshot(widget, name);
}

// The visible widgets named `name` under `root`.
template <class W = QWidget>
QList<W*> visibleNamed(QWidget* root, const QString& name) {
    QList<W*> found;
    for (W* w : root->findChildren<W*>(name)) {
        if (w->isVisibleTo(root)) found.append(w);
    }
    return found;
}

// Switches the process to the phone form with a phone-sized window (the window of `window`
// decides it afresh).
inline void usePhoneForm(NeighbourWindow& window) {
    KUIKitScreenUtils::resetForTests();
    window.navigator()->resize(375, 667);
    QApplication::processEvents();
    KUIKitScreenUtils::getFormFactor(window.navigator());
}

// Clicks the row named `rowName` whose "userID" property is `userID`; false when none shows.
inline bool clickRow(QWidget* root, const QString& rowName, const QString& userID) {
    for (QWidget* row : root->findChildren<QWidget*>(rowName)) {
        if (row->property("userID").toString() != userID || !row->isVisibleTo(root)) continue;
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
        return true;
    }
    return false;
}

// The "userID" properties of the visible rows named `rowName`, top to bottom.
inline QStringList rowIDs(QWidget* root, const QString& rowName) {
    QList<QWidget*> rows = visibleNamed(root, rowName);
    std::sort(rows.begin(), rows.end(), [root](QWidget* a, QWidget* b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    QStringList ids;
    for (QWidget* row : rows) ids.append(row->property("userID").toString());
    return ids;
}

namespace group_pages_detail {
inline QCoro::Task<> keepResult(QPointer<Navigator> navigator, QWidget* page, QString route,
                                std::shared_ptr<std::optional<QVariant>> result) {
    const QVariant value = co_await navigator->pushForResult(page, route);
    *result = value;
}
}  // namespace group_pages_detail

// Pushes `page` and keeps what it ends with; the holder outlives the test's locals, so a page
// that ends during the clean-up writes into nothing freed.
inline std::shared_ptr<std::optional<QVariant>> pushAndKeepResult(NeighbourWindow& window,
                                                                  QWidget* page,
                                                                  const QString& route) {
    auto result = std::make_shared<std::optional<QVariant>>();
    group_pages_detail::keepResult(window.navigator(), page, route, result);
    return result;
}
