#pragma once

#include "records/conversation_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KIMUIKitProfile;
class PageAppBar;
class QLabel;

// The application's page for one user (another user or the signed-in one).
class UserProfile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString userID;
        std::optional<QString> groupID;
        // After a remark was saved, with the new remark.
        std::function<void(const QString& remark)> onRemarkChanged;
        // "发送消息"; without it the page opens the chat itself.
        std::function<void(const ChatConversation&)> onSendMessage;
        // When given, the title bar shows a close button that calls it.
        std::function<void()> onClose;
        bool isShowActions = true;
        QString heroTag;
    };

    static inline const QString kTitle = QStringLiteral("详细资料");
    static inline const QString kSendMessageText = QStringLiteral("发送消息");
    static inline const QString kNameCardTitle = QStringLiteral("群昵称");

    explicit UserProfile(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    KIMUIKitProfile* profile() const { return m_profile; }
    // The member's name card in the group the page was opened from ("" when none or unknown).
    QString nameCard() const { return m_nameCard; }

    // What "发送消息" does: the caller's callback, else the desktop home's messages pane, else a
    // pushed chat page; a pushed profile page then leaves the stack.
    void sendMessage();

Q_SIGNALS:
    void nameCardLoaded();

private:
    static QCoro::Task<> loadNameCard(QPointer<UserProfile> page, QString groupID, QString userID);
    void close();

    Options m_options;
    PageAppBar* m_bar;
    KIMUIKitProfile* m_profile;
    QPointer<QLabel> m_nameCardLabel;
    QString m_nameCard;
};
