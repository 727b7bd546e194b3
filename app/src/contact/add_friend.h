#pragma once

#include "records/conversation_records.h"
#include "records/user_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Looks a user up and sends a friend request.
class AddFriend : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const ChatConversation&)> onOpenChat;
        std::function<void()> onClose;
        std::optional<QString> userID;
        bool isShowAccount = false;
    };

    static inline const QString kTitle = QStringLiteral("添加好友");
    static inline const QString kHint = QStringLiteral("请输入用户ID");
    static inline const QString kSearchText = QStringLiteral("查找");
    static inline const QString kNotFoundText = QStringLiteral("未找到该用户");
    static inline const QString kAddText = QStringLiteral("添加好友");
    static inline const QString kSendMessageText = QStringLiteral("发送消息");

    explicit AddFriend(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    // The user found by the last look-up.
    const std::optional<UserInfo>& foundUser() const { return m_found; }
    bool isFriend() const { return m_isFriend; }
    bool isSearching() const { return m_searching; }

    // Looks up the ID in the field.
    QCoro::Task<> search();
    // Sends the friend request to the found user; true when the chat service took it.
    QCoro::Task<bool> addFriend();
    // Opens the chat with the found user.
    void openChat();

Q_SIGNALS:
    void searchFinished();

private:
    void showResult();

    Options m_options;
    QLineEdit* m_input;
    QPushButton* m_searchButton;
    QWidget* m_result;
    QVBoxLayout* m_resultLayout;
    std::optional<UserInfo> m_found;
    bool m_isFriend = false;
    bool m_searching = false;
    bool m_searched = false;
};
