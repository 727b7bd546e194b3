/*
 * Sends profile changes to a view model, either one attached by a page or one made here when
 * needed. The updates of the user's own profile each fill one field of a fresh UserInfo and go
 * through updateSelf().
 */
#include "ui/controller/kim_uikit_profile_controller.h"

#include "business_logic/kui_profile_view_model.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcControllerProfileController, "lumora.kit.controller")
}

KIMUIKitProfileController::KIMUIKitProfileController(QObject* parent) : QObject(parent) {}

// A model made here has the controller as its parent and is deleted with it; it stays in m_model,
// so later calls reuse it until setModel() puts another in place.
KUIProfileViewModel* KIMUIKitProfileController::ensureModel() {
    if (!m_model) m_model = new KUIProfileViewModel(this);
    return m_model;
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateSelf(UserInfo info) {
    const QPointer<KUIProfileViewModel> model = ensureModel();
    co_return co_await model->updateSelfInfo(info);
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateNickName(QString nickName) {
    UserInfo info;
    info.nickName = nickName;
    // The by-value parameter of updateSelf() takes over info, so the data outlives this function
    // while the update is awaited.
    return updateSelf(std::move(info));
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateSelfSignature(QString selfSignature) {
    UserInfo info;
    info.selfSignature = selfSignature;
    return updateSelf(std::move(info));
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateAvatar(QString faceUrl) {
    UserInfo info;
    info.faceUrl = faceUrl;
    return updateSelf(std::move(info));
}

QCoro::Task<ChatResult> KIMUIKitProfileController::updateRemarks(QString userID, QString remark) {
    const QPointer<KUIProfileViewModel> model = ensureModel();
    co_return co_await model->updateRemarks(userID, remark);
}

// Reads m_model instead of calling ensureModel(), so closing does not create a model just to
// dispose of it.
void KIMUIKitProfileController::dispose() {
    if (!m_model) {
        qCWarning(lcControllerProfileController,
                  "dispose before the profile page attached its model");
        return;
    }
    m_model->dispose();
}
