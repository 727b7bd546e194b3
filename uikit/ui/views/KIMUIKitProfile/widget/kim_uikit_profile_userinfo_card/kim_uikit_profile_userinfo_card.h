#pragma once

#include "records/user_records.h"

#include <QWidget>

#include <optional>

// The user card at the top of a profile: the desktop card on the desktop form factor, the phone
// card otherwise.
class KIMUIKitProfileUserInfoCard : public QWidget {
    Q_OBJECT
public:
    explicit KIMUIKitProfileUserInfoCard(std::optional<UserInfo> userInfo,
                                         QWidget* parent = nullptr);

    // The nick name, or the user ID when the nick name is unset or empty.
    static QString showName(const UserInfo& info);
};
