/*
 * Holds one shared profile record, built on first use, and signals each replacement of it.
 */
#include "login_user_info.h"

LoginUserInfo::LoginUserInfo(QObject* parent) : QObject(parent) {}

LoginUserInfo& LoginUserInfo::instance() {
    static LoginUserInfo info;
    return info;
}

void LoginUserInfo::setLoginUserInfo(const UserInfo& profile) {
    m_userProfile = profile;
    Q_EMIT changed();
}
