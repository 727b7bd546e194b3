#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PageAppBar;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

// Finds a group by its exact ID, opens its chat when the user belongs to it, and otherwise shows
// the join request form.
class AddGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The group's conversation when the user is a member; without it the page opens the chat.
        std::function<void(const ChatConversation&)> onOpenChat;
        // Given by the search entry; the page never calls it.
        std::function<void()> onClose;
    };

    static inline const QString kTitle = QStringLiteral("添加群聊");
    static inline const QString kFormTitle = QStringLiteral("进群申请");
    static inline const QString kHint = QStringLiteral("请输入群ID");
    static inline const QString kNotFoundText = QStringLiteral("未搜索到相关群聊");
    static inline const QString kWordingHint = QStringLiteral("填写验证信息");
    static inline const QString kSendText = QStringLiteral("发送");

    explicit AddGroup(Options options, QWidget* parent = nullptr);

    // The shown name of a group type ("公开群" for "Public" ..., "未知群" for others).
    static QString groupTypeName(const QString& groupType);

    const Options& options() const { return m_options; }
    const std::optional<GroupInfo>& foundGroup() const { return m_found; }
    // The joined groups as the page last loaded them (none before the first answer).
    const std::optional<QList<GroupInfo>>& joinedGroups() const { return m_joined; }
    bool isLoading() const { return m_loading; }
    bool isSearched() const { return m_searched; }
    bool isFormShown() const { return m_found && !m_loading && m_formFlag; }

    // "搜索" and the field's search key.
    QCoro::Task<> onSearch();
    // A tap on the found group: its chat when the user is a member, else the join form.
    QCoro::Task<> handleResultClick();
    // The group's conversation, or nothing when the user does not belong to it.
    QCoro::Task<std::optional<ChatConversation>> getGroupConversation(QString groupID);
    // The form's "发送": the join request with the message as typed; the page closes on success.
    QCoro::Task<bool> sendJoinRequest();

Q_SIGNALS:
    void searchFinished();
    void joinedGroupsLoaded();
    void changed();

private:
    QCoro::Task<> loadJoinedGroups();
    void render();
    QWidget* buildResultRow();
    // The found group's lines under its name, on the row and on the form.
    QStringList foundLines() const;
    QWidget* customJoinGroupRequestWidget();
    void backFromForm();
    void closeRoute();

    Options m_options;
    PageAppBar* m_searchBar = nullptr;
    PageAppBar* m_formBar = nullptr;
    QWidget* m_searchPage = nullptr;
    QLineEdit* m_input = nullptr;
    QVBoxLayout* m_resultLayout = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_form;
    QPointer<QPlainTextEdit> m_wording;
    std::optional<QList<GroupInfo>> m_joined;
    std::optional<GroupInfo> m_found;
    bool m_loading = false;
    bool m_searched = false;
    bool m_formFlag = false;
};
