#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitChat/kim_uikit_cloud_custom_data.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>

class ListAvatarPainter;
class QListView;
class QTabBar;

// The reacting users of one emoji, one row each (avatar and name).
class KIMUIKitMessageReactionUserModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UserIDRole = Qt::UserRole + 1, FaceUrlRole };

    explicit KIMUIKitMessageReactionUserModel(QList<GroupMemberInfo> members,
                                              QObject* parent = nullptr);

    void setUsers(const QStringList& userIDs);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<GroupMemberInfo> m_members;
    QStringList m_userIDs;
};

// The detail view of a message's reactions: one tab per emoji with its count, each listing the
// users who reacted with it.
class KIMUIKitMessageReactionDetail : public KIMUIKitState {
    Q_OBJECT
public:
    KIMUIKitMessageReactionDetail(int selectedIndex, QList<GroupMemberInfo> members,
                                  CloudCustomData reactions, QList<int> emojiList,
                                  std::function<void(const QString&)> onTapAvatar,
                                  QWidget* parent = nullptr);

    QTabBar* tabBar() const { return m_tabs; }
    QListView* userList() const { return m_list; }
    KIMUIKitMessageReactionUserModel* userModel() const { return m_model; }
    int currentIndex() const;

    // The bottom sheet titled "回应详情" over the window of `host`: at least 20 % and at most 66 %
    // of the window's height, closed by its close button or a click outside.
    static QWidget* showSheet(QWidget* host, int selectedIndex, QList<GroupMemberInfo> members,
                              CloudCustomData reactions, QList<int> emojiList,
                              std::function<void(const QString&)> onTapAvatar);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void showTab(int index);

    QList<int> m_emojiList;
    CloudCustomData m_reactions;
    std::function<void(const QString&)> m_onTapAvatar;
    QTabBar* m_tabs;
    QListView* m_list;
    KIMUIKitMessageReactionUserModel* m_model;
    ListAvatarPainter* m_avatars;
};
