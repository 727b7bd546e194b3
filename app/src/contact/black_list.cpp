#include "src/contact/black_list.h"

#include "src/contact/neighbour_page_routing.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/views/KIMUIKitBlackList/kim_uikit_black_list.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

BlackList::BlackList(QWidget* parent) : QWidget(parent) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("blackListPage"));
    layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    m_list = new KIMUIKitBlackList(
        [guard = QPointer<BlackList>(this)](const FriendInfo& info) {
            if (!guard) return;
            UserProfile::Options profile;
            profile.userID = info.userID;
            profile.isShowActions = false;
            NeighbourPageRouting::pushPage(guard, new UserProfile(std::move(profile)),
                                           QStringLiteral("/userProfile"));
        },
        []() {
            auto* empty = new QLabel(kEmptyText);
            empty->setObjectName(QStringLiteral("blackListEmpty"));
            empty->setAlignment(Qt::AlignCenter);
            empty->setStyleSheet(
                QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
            return empty;
        },
        this);
    layout->addWidget(m_list, 1);
}
