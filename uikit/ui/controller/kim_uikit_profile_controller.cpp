#include "ui/controller/kim_uikit_profile_controller.h"

#include "business_logic/kui_profile_view_model.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcControllerProfileController, "lumora.kit.controller")
}

KIMUIKitProfileController::KIMUIKitProfileController(QObject* parent) : QObject(parent) {}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateSelf(UserInfo info,
                                                              const char* operation) {
    if (!m_model) {
        qCWarning(lcControllerProfileController, "%s before the profile page attached its model",
                  operation);
        co_return ChatResult{kNoModelCode, kNoModelDesc};
    }
    const QPointer<KUIProfileViewModel> model = m_model;
    co_return co_await model->updateSelfInfo(info);
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateNickName(QString nickName) {
    UserInfo info;
    info.nickName = nickName;
    return updateSelf(std::move(info), "updateNickName");
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateSelfSignature(QString selfSignature) {
    UserInfo info;
    info.selfSignature = selfSignature;
    return updateSelf(std::move(info), "updateSelfSignature");
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateAvatar(QString faceUrl) {
    UserInfo info;
    info.faceUrl = faceUrl;
    return updateSelf(std::move(info), "updateAvatar");
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateRemarks(QString userID, QString remark) {
    if (!m_model) {
        qCWarning(lcControllerProfileController,
                  "updateRemarks before the profile page attached its model");
        co_return ChatResult{kNoModelCode, kNoModelDesc};
    }
    const QPointer<KUIProfileViewModel> model = m_model;
    co_return co_await model->updateRemarks(userID, remark);
}

void KIMUIKitProfileController::dispose() {
    if (!m_model) {
        qCWarning(lcControllerProfileController,
                  "dispose before the profile page attached its model");
        return;
    }
    m_model->dispose();
}
