#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class GroupMemberRowList;
class GroupProfileAddAdmin;

// Reaches the one member picker that is shown (a desktop popup's confirm button needs it).
class GroupProfileAddAdminKey {
public:
    GroupProfileAddAdmin* currentState() const { return m_state; }
    void attach(GroupProfileAddAdmin* state) { m_state = state; }

private:
    QPointer<GroupProfileAddAdmin> m_state;
};

// The one key shared by every member picker of the management pages.
extern GroupProfileAddAdminKey groupProfileAddAdminKey;

// A multiple choice over a given list of members (new admins, members to mute): a heading
// "群成员" and one row per candidate with a show-only check box. Narrow: a page with "取消" and
// "完成"; desktop: the list alone, for a popup that brings its title and buttons.
class GroupProfileAddAdmin : public KIMUIKitState {
    Q_OBJECT
public:
    using OnChoose = std::function<void(QWidget* context, const QList<GroupMemberInfo>& chosen)>;

    static inline const QString kHeading = QStringLiteral("群成员");
    static inline const QString kCancelText = QStringLiteral("取消");
    static inline const QString kDoneText = QStringLiteral("完成");

    GroupProfileAddAdmin(QList<GroupMemberInfo> candidates, QString title, OnChoose onChoose,
                         GroupProfileAddAdminKey* key, QWidget* parent = nullptr);

    // Shows a picker for `host`: on the desktop in a popup half the window wide and 0.8 of its
    // height whose confirm button submits the picker; elsewhere as a page handed to `push`.
    static void open(QWidget* host, QList<GroupMemberInfo> candidates, const QString& title,
                     OnChoose onChoose, const std::function<void(QWidget*)>& push);

    // Calls the choice callback with the chosen members (also when none is chosen).
    void onSubmit();
    const QList<GroupMemberInfo>& chosenMembers() const { return m_chosen; }
    GroupMemberRowList* list() const { return m_list; }
    // Adds the member, or removes it when it was chosen.
    void toggle(const QString& userID);

Q_SIGNALS:
    // The narrow page is done ("取消", or "完成" after the submit).
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void refresh();

    QList<GroupMemberInfo> m_candidates;
    QString m_title;
    OnChoose m_onChoose;
    QList<GroupMemberInfo> m_chosen;
    GroupMemberRowList* m_list;
};
