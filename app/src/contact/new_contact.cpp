/*
 * Shows the list of friend applications and greets each friend whose application was accepted. The
 * constructor lays out the page, hands the list a life cycle with its two hooks and adds the list
 * below the bar, if there is one. An acceptance reaches showFriendAddedNotification(), which runs
 * as a detached coroutine: it creates a text message first and then sends it by the id it got.
 */
#include "src/contact/new_contact.h"

#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_new_contact.h"

#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Completes with true without suspending, so this hook holds no acceptance back.
QCoro::Task<bool> acceptAtOnceNewContact(QString) {
    co_return true;
}

}  // namespace

NewContact::NewContact(QWidget* parent) : QWidget(parent) {
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("newContactPage"));
    // Phone only: the page draws its own bar and swaps the card colour set by cardPage() for the
    // weak background.
    if (!desktop) {
        layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
        QPalette pal = palette();
        pal.setColor(QPalette::Window, AppStyle::weakBackground());
        setPalette(pal);
    }
    NewContactLifeCycle lifeCycle;
    lifeCycle.acceptApplicationHook = &acceptAtOnceNewContact;
    // The greeting waits for the acceptance: a refused one greets nobody.
    lifeCycle.applicationAccepted = [](QString userID) {
        showFriendAddedNotification(std::move(userID));
    };
    const QString emptyText = desktop ? kDesktopEmptyText : kEmptyText;
    // The builder captures the text and the flag by value, so it doesn't depend on this
    // constructor's locals when it runs.
    m_list = new KIMUIKitNewContact(
        [emptyText, desktop]() {
            auto* empty = new QLabel(emptyText);
            empty->setObjectName(QStringLiteral("newContactEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            AppStyle::setStyleSheet(empty, QStringLiteral("color: %1; font-size: %2px;")
                                               .arg(AppStyle::css(AppStyle::weakText()))
                                               .arg(desktop ? 14 : 16));
            return empty;
        },
        lifeCycle, this);
    layout->addWidget(m_list, 1);
}

// Takes the id by value, so the coroutine frame keeps it across both awaits. Nobody awaits the
// task, hence failures are logged here and not passed on.
QCoro::Task<> NewContact::showFriendAddedNotification(QString userID) {
    try {
        CoreServicesImpl* core = KIMUIKitCore::getInstance();
        // A missing core or self info counts as logged out; nothing is sent then.
        const QString own = core && core->selfInfo() ? core->selfInfo()->userID : QString();
        if (own.isEmpty()) {
            qDebug().noquote() << QStringLiteral("当前用户未登录，无法发送通知");
            co_return;
        }
        auto* messages = serviceLocator.get<MessageService>();
        if (!messages) co_return;
        const QString text = own + kGreetingTail;
        const std::optional<MessageCreateResult> created =
            co_await messages->createTextMessage(text);
        // Sending goes by the created id, so no result or an empty id ends the greeting quietly.
        if (!created || created->id.isEmpty()) co_return;
        const QString id = created->id;
        // The kit reports a failed send itself.
        co_await messages->sendMessage(id, userID, QString());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("发送好友添加通知失败: ") +
                                  QString::fromUtf8(error.what());
    }
}
