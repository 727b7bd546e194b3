#pragma once

#include "records/user_records.h"

#include <QObject>

// The signed-in user's chat profile as the screens show it; an empty record until the first
// profile arrives.
class LoginUserInfo : public QObject {
    Q_OBJECT
public:
    explicit LoginUserInfo(QObject* parent = nullptr);
    static LoginUserInfo& instance();

    const UserInfo& userProfile() const { return m_userProfile; }
    // Replaces the profile and notifies.
    void setLoginUserInfo(const UserInfo& profile);

Q_SIGNALS:
    void changed();

private:
    UserInfo m_userProfile;
};
