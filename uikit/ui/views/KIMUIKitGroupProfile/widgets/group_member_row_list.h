#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QAbstractListModel>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QString>

#include <functional>

class ListAvatarPainter;
class QListView;

// One row of the member lists of the management pages: a heading, a member, or an action row
// (an icon and a text).
struct GroupMemberRow {
    enum class Kind { heading, member, action };
    Kind kind = Kind::member;
    QString text;      // heading or action text
    QString actionID;  // action rows
    GroupMemberInfo member;
    bool swipeable = false;  // narrow: the row uncovers "删除" when swiped

    static GroupMemberRow heading(const QString& text);
    static GroupMemberRow action(const QString& actionID, const QString& text);
    static GroupMemberRow memberRow(const GroupMemberInfo& member, bool swipeable = false);
};

// The rows as an item model.
class GroupMemberRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1, UserIDRole };

    explicit GroupMemberRowModel(QObject* parent = nullptr);
    // The small menu at the pointer with the single item "删除", a floating light popup.
    static void showRemoveMenu(QWidget* context, const QPoint& windowPos,
                               std::function<void()> onRemove);

    void setRows(QList<GroupMemberRow> rows);
    const QList<GroupMemberRow>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<GroupMemberRow> m_rows;
};

// The shared member rows of the admin, owner, muted-member and picker lists (the kit's
// `_buildListItem`): avatar and display name, painted for the visible rows only. On the narrow
// form factor rows carry a divider indented 74 and can be swiped to uncover their "删除" action;
// a secondary click on a member reports the pointer for a menu. With check marks on, each member
// shows a round check box that only shows the state.
class GroupMemberRowList : public KIMUIKitState {
    Q_OBJECT
public:
    struct Options {
        bool checkMarks = false;   // the picker's show-only check boxes
        bool pickerSizes = false;  // avatar 36 and name 16 on every form factor
        bool fitContent = false;   // as high as its rows, no scrolling of its own
    };

    static inline const QString kDeleteText = QStringLiteral("删除");

    explicit GroupMemberRowList(Options options, QWidget* parent = nullptr);
    explicit GroupMemberRowList(QWidget* parent = nullptr)
        : GroupMemberRowList(Options{}, parent) {}

    // The small menu at the pointer with the single item "删除", a floating light popup.
    static void showRemoveMenu(QWidget* context, const QPoint& windowPos,
                               std::function<void()> onRemove);

    void setRows(QList<GroupMemberRow> rows);
    const QList<GroupMemberRow>& rows() const { return m_model->rows(); }
    void setCheckedUserIDs(QSet<QString> userIDs);
    GroupMemberRowModel* model() const { return m_model; }
    QListView* view() const { return m_view; }
    int rowHeight(int row) const;
    // The row's rectangle in the view's viewport.
    QRect rowRect(int row) const;
    int swipedRow() const { return m_swipedRow; }
    // The uncovered "删除" area of a swiped row.
    QRect deleteActionRect(int row) const;

Q_SIGNALS:
    void memberClicked(const QString& userID);
    void actionClicked(const QString& actionID);
    // A secondary click on a member; `windowPos` is the pointer in the window.
    void memberContextMenu(const QString& userID, const QPoint& windowPos);
    void swipeAction(const QString& userID);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Delegate;
    friend class Delegate;

    bool isDesktop() const;
    void fit();

    Options m_options;
    GroupMemberRowModel* m_model;
    QListView* m_view;
    ListAvatarPainter* m_avatars;
    KUITheme m_theme;
    QSet<QString> m_checked;
    int m_swipedRow = -1;
    int m_pressRow = -1;
    QPoint m_pressPos;
    bool m_swiping = false;
};

// A member's display name: the friend remark, else the name card, else the nick name, else the
// user ID.
QString groupMemberDisplayName(const GroupMemberInfo& member);
