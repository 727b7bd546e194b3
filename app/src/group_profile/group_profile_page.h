#pragma once

#include "records/group_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class KIMUIKitGroupProfile;
class PageAppBar;

// The application's profile page of one group.
class GroupProfilePage : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString groupID;
        // After the page cleared the group's history successfully.
        std::function<void()> onHistoryCleared;
        // When given the page shows a close button instead of a back arrow and calls this
        // instead of navigating: isLeave false from the close button, true after the user left
        // or dismissed the group.
        std::function<void(bool isLeave)> onClose;
    };

    static inline const QString kTitle = QStringLiteral("群聊资料");
    static inline const QString kClearHistoryText = QStringLiteral("清空聊天记录");
    static inline const QString kQuitText = QStringLiteral("退出群聊");
    static inline const QString kDismissText = QStringLiteral("解散群聊");
    static inline const QString kClearConfirmText = QStringLiteral("确定清空聊天记录吗？");
    static inline const QString kQuitConfirmText = QStringLiteral("确定退出群聊吗？");
    static inline const QString kDismissConfirmText = QStringLiteral("确定解散群聊吗？");

    explicit GroupProfilePage(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    KIMUIKitGroupProfile* profile() const { return m_profile; }

    // Leaves the group (the owner dismisses it); on success the page closes with isLeave true.
    // False when the chat service refused.
    QCoro::Task<bool> leaveGroup();
    // Clears the group's history here and on the chat service; on success the caller hears of
    // it. False when the chat service refused.
    QCoro::Task<bool> clearHistory();

    // The text of a group type ("Work" ...), or the type itself for other kinds.
    static QString groupTypeText(const QString& groupType);
    // The text of a joining option (0 forbidden, 1 approval, 2 anyone).
    static QString addOptText(int addOpt);

Q_SIGNALS:
    void historyCleared();

private Q_SLOTS:
    // The kit's sub-pages ask for their pop and for pages of their own through signals.
    void popSubPage();
    void pushSubPage(QWidget* page);

private:
    QWidget* buttonArea(const GroupInfo& info);
    void openMember(const GroupMemberInfo& member);
    void openMemberList();
    void showSubPage(QWidget* page);
    void closePage(bool isLeave);
    bool isOwner() const;

    Options m_options;
    PageAppBar* m_bar;
    KIMUIKitGroupProfile* m_profile;
};
