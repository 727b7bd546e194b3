/*
 * Shows the blocked users in a KIMUIKitBlackList and opens the profile of a tapped one. The form
 * factor decides the presentation: on the desktop there is no page bar and profiles open in a
 * popup, elsewhere the page has its own bar and profiles are pushed as pages. It is read again at
 * each tap, not kept from construction.
 */
#include "src/contact/black_list.h"

#include "src/contact/neighbour_page_routing.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitBlackList/kim_uikit_black_list.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

BlackList::BlackList(QWidget* parent) : QWidget(parent) {
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("blackListPage"));
    // On the desktop Contact opens this page in a popup that already carries the title.
    if (!desktop) layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    m_list = new KIMUIKitBlackList(
        [guard = QPointer<BlackList>(this)](const FriendInfo& info) {
            // The guard turns a tap that arrives after the page's destruction into a no-op.
            if (guard) guard->openEntry(info.userID);
        },
        []() {
            auto* empty = new QLabel(kEmptyText);
            empty->setObjectName(QStringLiteral("blackListEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::text())));
            return empty;
        },
        this);
    layout->addWidget(m_list, 1);
}

void BlackList::openEntry(const QString& userID) {
    if (KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop) {
        QWidget* window = this->window();
        KUIKitPopupOptions popup;
        popup.title = QStringLiteral("个人资料");
        // Sizes follow the top-level window: 1000 x 800 gives a popup of 400 x 480.
        popup.width = int(window->width() * 0.4);
        popup.height = int(window->height() * 0.6);
        KUIKitWidePopup::ContentBuilder builder =
            [userID](KUIKitWidePopup::ClosePopup close) -> QWidget* {
            UserProfile::Options profile;
            profile.userID = userID;
            profile.showSendMessage = true;
            // Lets the profile close the popup around it, handing back no value.
            profile.onClose = [close]() { close(std::nullopt); };
            return new UserProfile(std::move(profile));
        };
        KUIKitWidePopup::showPopupWindow(std::move(builder), this, std::move(popup));
        return;
    }
    UserProfile::Options profile;
    profile.userID = userID;
    profile.showSendMessage = true;
    NeighbourPageRouting::pushPage(
        this, [profile]() -> QWidget* { return new UserProfile(profile); },
        QStringLiteral("/userProfile"));
}
