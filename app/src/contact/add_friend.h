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
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class PageAppBar;

// Finds a user by custom account and opens the user's page (a friend already) or shows the
// friend request form.
class AddFriend : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Given by the search entry; the page never calls it.
        std::function<void(const ChatConversation&)> onOpenChat;
        // Closes the surrounding popup; without it the page pops its own route.
        std::function<void()> onClose;
        // The user to show at once (member card, user page): the page goes to the form.
        std::optional<QString> userID;
        // Whether the "ID: " lines show the account or ID.
        bool showUserID = false;
    };

    static inline const QString kTitle = QStringLiteral("添加好友");
    static inline const QString kHint = QStringLiteral("请输入你要搜索的关键字");
    static inline const QString kSearchText = QStringLiteral("搜索");
    static inline const QString kNotFoundText = QStringLiteral("未搜索到相关用户");
    static inline const QString kSendText = QStringLiteral("发送");
    static inline const QString kFriendGroup = QStringLiteral("我的朋友");
    static constexpr int kProfilePopupWidth = 350;
    static constexpr int kProfilePopupHeight = 460;

    explicit AddFriend(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    const std::optional<UserInfo>& foundUser() const { return m_found; }
    const std::optional<QString>& customAccount() const { return m_account; }
    bool isLoading() const { return m_loading; }
    bool isSearched() const { return m_searched; }
    bool isFormShown() const;

    QCoro::Task<> onSearch();
    QCoro::Task<> handleResultClick();
    // Sends the request from the form and closes the page without waiting.
    void sendRequest();
    // The "ID: " text of the found user.
    QString idLine() const;

Q_SIGNALS:
    void searchFinished();
    void changed();

private:
    QCoro::Task<> searchByComparingCustomAccount(QString text);
    QCoro::Task<> fetchUserInfo(QString userID);
    QCoro::Task<> loadCustomAccount(QString text);
    void render();
    QWidget* buildResultRow();
    QWidget* customAddFriendRequestWidget();
    void closePage();
    void back();
    static void openFoundProfile(QPointer<QWidget> fallback, QString userID);

    Options m_options;
    QString m_ownUserID;
    PageAppBar* m_bar = nullptr;
    QWidget* m_searchPage = nullptr;
    QLineEdit* m_input = nullptr;
    QVBoxLayout* m_resultLayout = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QPlainTextEdit> m_wording;
    QPointer<QLineEdit> m_remark;
    std::optional<UserInfo> m_found;
    std::optional<QString> m_account;
    bool m_loading = false;
    bool m_searched = false;
    bool m_formFlag = false;
};
