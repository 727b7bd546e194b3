#pragma once

#include "data_services/core/kim_uikit_config.h"
#include "records/user_records.h"

#include <QObject>

#include <optional>

// The signed-in user's own profile (absent while signed out) and the kit-wide switches.
class KUISelfInfoViewModel : public QObject {
    Q_OBJECT
public:
    explicit KUISelfInfoViewModel(QObject* parent = nullptr);

    const std::optional<UserInfo>& selfInfo() const { return m_selfInfo; }
    void setSelfInfo(std::optional<UserInfo> info);

    // The user's own ID, or the empty text while no profile is known.
    QString selfUserID() const { return m_selfInfo ? m_selfInfo->userID : QString(); }

    const KIMUIKitConfig& globalConfig() const { return m_globalConfig; }
    void setGlobalConfig(const KIMUIKitConfig& config);

Q_SIGNALS:
    void changed();

private:
    std::optional<UserInfo> m_selfInfo;
    KIMUIKitConfig m_globalConfig;
};
