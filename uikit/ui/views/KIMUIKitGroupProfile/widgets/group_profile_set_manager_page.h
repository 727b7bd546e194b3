#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class GroupMemberRowList;
class KUIGroupProfileModel;

// The group's owner and admins, adding admins from the ordinary members and removing admins.
// Narrow: a page titled "设置管理员"; desktop: the list alone, as high as its rows, for placing
// in line.
class GroupProfileSetManagerPage : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("设置管理员");
    static inline const QString kOwnerHeading = QStringLiteral("群主");
    static inline const QString kAddAdminText = QStringLiteral("添加管理员");
    static inline const QString kAddAdminAction = QStringLiteral("addAdmin");
    static inline const QString kRemovedText = QStringLiteral("成功取消管理员身份");

    explicit GroupProfileSetManagerPage(KUIGroupProfileModel* model, QWidget* parent = nullptr);

    // "管理员 (" + count + "/10)"; the 10 is text only.
    static QString adminHeading(int adminCount);
    // Ordinary members, in member-list order.
    static QList<GroupMemberInfo> adminCandidates(const QList<GroupMemberInfo>& members);

    GroupMemberRowList* list() const { return m_list; }
    void openAddAdmin();
    QCoro::Task<> removeAdmin(QString userID);

Q_SIGNALS:
    void pushRequested(QWidget* page);
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void refresh();

    QPointer<KUIGroupProfileModel> m_model;
    GroupMemberRowList* m_list;
};
