#pragma once

#include "records/group_records.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class PageAppBar;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Every member of one group with avatar, name, role tag and ID, filtered by a keyword; a row
// opens the member's card, and the owner and administrators reach adding and removing members
// through "群管理". Reloads when a page it opened closes with true.
class GroupMemberListPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("群成员");
    static inline const QString kManageText = QStringLiteral("群管理");

    explicit GroupMemberListPage(QString groupID, QWidget* parent = nullptr);

    const QString& groupID() const { return m_groupID; }
    QCoro::Task<> fetchMembers();
    void onSearch(const QString& text);

    bool isLoading() const { return m_loading; }
    bool viewerManages() const { return m_viewerManages; }
    const QList<GroupMemberInfo>& fullList() const { return m_full; }
    const QList<GroupMemberInfo>& shownList() const { return m_shown; }
    QPushButton* manageButton() const { return m_manage; }

    // Opens a page over this one and reloads when it closes with true.
    QCoro::Task<> openAndReload(std::function<QWidget*()> build, QString routeName);
    // The "群管理" sheet's choices, pushed as full pages; both reload after a change.
    void openAddMembers();
    void openRemoveMembers();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> enrichWithRemarks();
    QCoro::Task<> showManageSheet();
    void renderList();

    QString m_groupID;
    QList<GroupMemberInfo> m_full;
    QList<GroupMemberInfo> m_shown;
    bool m_loading = true;
    bool m_viewerManages = false;
    bool m_started = false;

    PageAppBar* m_bar = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_manage = nullptr;
    QStackedWidget* m_states = nullptr;
    QWidget* m_rows = nullptr;
};
