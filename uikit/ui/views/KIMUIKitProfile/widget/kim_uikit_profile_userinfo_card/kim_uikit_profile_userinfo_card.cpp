/*
 * Picks one of two card layouts when it is constructed and hosts it in a column without margins,
 * so the choice is not revisited if the form factor changes later. Both layouts call back into
 * showName() for their title, which keeps the naming rule in one place.
 */
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card.h"

#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card_narrow.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card_wide.h"

#include <QVBoxLayout>

KIMUIKitProfileUserInfoCard::KIMUIKitProfileUserInfoCard(std::optional<UserInfo> userInfo,
                                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("userInfoCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const bool desktop = KUIKitScreenUtils::getDeviceWidget<bool>(parent, false, true);
    if (desktop) {
        // An empty userInfo is passed on as it is; the cards substitute a default UserInfo
        // themselves.
        layout->addWidget(new KIMUIKitProfileUserInfoCardWide(userInfo, this));
    } else {
        layout->addWidget(new KIMUIKitProfileUserInfoCardNarrow(userInfo, this));
    }
}

QString KIMUIKitProfileUserInfoCard::showName(const UserInfo& info) {
    if (info.nickName && !info.nickName->isEmpty()) return *info.nickName;
    return info.userID;
}
