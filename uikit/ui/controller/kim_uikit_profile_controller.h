#pragma once

#include "business_logic/kui_profile_view_model.h"
#include "records/chat_result.h"
#include "records/user_records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

// The application's handle on an embedded kit user profile page. The page attaches its view
// model at every build; every call goes through that model. A call before that is a usage error:
// it is logged and answers a failure.
class KIMUIKitProfileController : public QObject {
    Q_OBJECT
public:
    static constexpr int kNoModelCode = -1;
    static inline const QString kNoModelDesc = QStringLiteral("profile page not shown yet");

    explicit KIMUIKitProfileController(QObject* parent = nullptr);

    // Called by the kit profile page.
    void setModel(KUIProfileViewModel* model) { m_model = model; }
    KUIProfileViewModel* model() const { return m_model; }

    // Each changes one field of the signed-in user's own profile.
    QCoro::Task<ChatResult> updateNickName(QString nickName);
    QCoro::Task<ChatResult> updateSelfSignature(QString selfSignature);
    QCoro::Task<ChatResult> updateAvatar(QString faceUrl);
    QCoro::Task<ChatResult> updateRemarks(QString userID, QString remark);
    // Disposes the model (the page is closing).
    void dispose();

private:
    QCoro::Task<ChatResult> updateSelf(UserInfo info, const char* operation);

    QPointer<KUIProfileViewModel> m_model;
};
