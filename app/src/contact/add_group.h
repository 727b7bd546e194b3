#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Looks a group up and asks to join it.
class AddGroup : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<void(const ChatConversation&)> onOpenChat;
        std::function<void()> onClose;
    };

    static inline const QString kTitle = QStringLiteral("添加群聊");
    static inline const QString kHint = QStringLiteral("请输入群ID");
    static inline const QString kSearchText = QStringLiteral("查找");
    static inline const QString kNotFoundText = QStringLiteral("未找到该群聊");
    static inline const QString kJoinText = QStringLiteral("申请加入");
    static inline const QString kAppliedText = QStringLiteral("已申请");
    static inline const QString kSendMessageText = QStringLiteral("发送消息");

    explicit AddGroup(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    const std::optional<GroupInfo>& foundGroup() const { return m_found; }
    bool isMember() const;
    bool isSearching() const { return m_searching; }

    // Looks up the ID in the field.
    QCoro::Task<> search();
    // Asks to join the found group; true when the chat service took the request.
    QCoro::Task<bool> joinGroup();
    // Opens the chat of the found group.
    void openChat();

Q_SIGNALS:
    void searchFinished();

private:
    QCoro::Task<std::optional<GroupInfo>> lookUp(QString groupID);
    void showResult();

    Options m_options;
    QLineEdit* m_input;
    QPushButton* m_searchButton;
    QVBoxLayout* m_resultLayout;
    std::optional<GroupInfo> m_found;
    bool m_applied = false;
    bool m_searching = false;
    bool m_searched = false;
};
