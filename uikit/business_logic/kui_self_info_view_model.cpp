/*
 * Stores the profile and the switches as whole values and emits changed() after every set, even
 * when the new value equals the old.
 */
#include "business_logic/kui_self_info_view_model.h"

KUISelfInfoViewModel::KUISelfInfoViewModel(QObject* parent) : QObject(parent) {}

void KUISelfInfoViewModel::setSelfInfo(std::optional<UserInfo> info) {
    m_selfInfo = std::move(info);
    Q_EMIT changed();
}

void KUISelfInfoViewModel::setGlobalConfig(const KIMUIKitConfig& config) {
    m_globalConfig = config;
    Q_EMIT changed();
}
