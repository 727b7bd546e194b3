#pragma once

#include "business_logic/kui_profile_view_model.h"
#include "records/chat_result.h"
#include "records/user_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

// The application's handle on the kit's profile model. An embedded kit user profile page
// attaches its view model at every build; without one (the own account details page embeds no
// kit page) the controller makes its own on first use. Every call goes through that model.
class KIMUIKitProfileController : public QObject {
    Q_OBJECT
public:
    explicit KIMUIKitProfileController(QObject* parent = nullptr);

    // Called by the kit profile page.
    void setModel(KUIProfileViewModel* model) { m_model = model; }
    KUIProfileViewModel* model() const { return m_model; }
    // The attached model, else the controller's own (made now).
    KUIProfileViewModel* ensureModel();

    // Each changes one field of the signed-in user's own profile.
    QCoro::Task<ChatResult> updateNickName(QString nickName);
    QCoro::Task<ChatResult> updateSelfSignature(QString selfSignature);
    QCoro::Task<ChatResult> updateAvatar(QString faceUrl);
    QCoro::Task<ChatResult> updateRemarks(QString userID, QString remark);
    // Disposes the model (the page is closing).
    void dispose();

private:
    QCoro::Task<ChatResult> updateSelf(UserInfo info);

    QPointer<KUIProfileViewModel> m_model;
};
