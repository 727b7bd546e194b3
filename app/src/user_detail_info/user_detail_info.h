#pragma once

#include "records/user_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KIMUIKitProfileController;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// The signed-in user's own details: avatar, nickname, custom account and signature.
class UserDetailInfo : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("详细资料");
    static inline const QString kNameHint = QStringLiteral("仅限中文、字母、数字和下划线");
    static inline const QString kAccountHint =
        QStringLiteral("仅限字母、数字和下划线，长度大于6位且必须包含英文字符");
    static inline const QString kUpdateUsernamePath =
        QStringLiteral("/api/v1/chat/update-username");

    UserDetailInfo(UserInfo profile, KIMUIKitProfileController* controller,
                   QWidget* parent = nullptr);

    // The record as this page changed it (the me page reads it back).
    const UserInfo& userProfile() const { return m_profile; }
    const std::optional<QString>& accountText() const { return m_account; }
    QString shownAccount() const;
    QString shownNickname() const;
    QString shownFaceUrl() const { return m_faceUrl; }

    // The sheets ("确定" runs the submit of the open one) and the avatar flow.
    void editNickname();
    void editAccount();
    void editSignature();
    QCoro::Task<> submitNickname(QString text);
    QCoro::Task<> submitAccount(QString openedWith, QString text);
    QCoro::Task<> submitSignature(QString text);
    QCoro::Task<> showSelectAvatarPage();
    // The open sheet (nullptr when none).
    QWidget* openSheet() const { return m_sheet; }
    void closeSheet();

Q_SIGNALS:
    // The nickname, signature, avatar or custom account changed (the record holds the first
    // three; the account is the server's).
    void profileChanged(const UserInfo& profile);
    void accountLoaded();
    void rebuilt();

private:
    QCoro::Task<> loadCustomAccount();
    void rebuild();
    QWidget* buildInfoItem(const QString& label, const QString& objectName, QWidget* value,
                           std::function<void()> onTap);
    void showSheet(const QString& title, const QString& objectName, const QString& value,
                   bool multiLine, const QString& hint, std::function<void(QString)> onConfirm);
    void changed();

    UserInfo m_profile;
    QPointer<KIMUIKitProfileController> m_controller;
    std::optional<QString> m_account;
    QString m_faceUrl;
    QVBoxLayout* m_rows = nullptr;
    QPointer<QWidget> m_sheet;
};
