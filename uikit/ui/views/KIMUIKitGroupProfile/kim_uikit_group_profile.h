#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/kui_group_listener_model.h"
#include "records/group_records.h"
#include "ui/views/KIMUIKitGroupProfile/group_profile_widget.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class KUIGroupListenerModel;
class KUIGroupProfileModel;
class QScrollArea;
class QStackedWidget;
class StaggeredDotsWave;

// The kit's page of one group: it owns the group's profile model, keeps it current from the
// kit's group events, and stacks a fixed order of items drawn by the caller's builders, offering
// each item only to whom it belongs (management and the joining mode to the owner and admins).
// Its default sub-pages (management, notice) work on the same model; the page hands them to its
// host through pushRequested.
class KIMUIKitGroupProfile : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kCustomPlaceholder =
        QStringLiteral("如使用自定义区域，请在profileWidgetBuilder传入对应组件");

    KIMUIKitGroupProfile(QString groupID, GroupProfileWidgetBuilder profileWidgetBuilder,
                         std::function<void(const GroupMemberInfo&)> onTapMember = {},
                         QWidget* parent = nullptr);
    ~KIMUIKitGroupProfile() override;

    // New arguments from the host: another group is loaded (the member-tap slot stays).
    void setGroupID(const QString& groupID);
    const QString& groupID() const { return m_groupID; }

    KUIGroupProfileModel* model() const { return m_model; }
    // The application's member-tap callback, kept with the page.
    const std::function<void(const GroupMemberInfo&)>& onTapMember() const { return m_onTapMember; }
    // The fixed item order, seventeen entries.
    static const QList<GroupProfileWidgetEnum>& itemOrder();
    bool isWaiting() const;
    bool isOwner() const { return m_isOwner; }
    bool isAdmin() const { return m_isAdmin; }

    void toDefaultManagePage();
    void toDefaultNoticePage();

Q_SIGNALS:
    // A sub-page to show as a page of the host's navigator (the page is handed over); every such
    // page has a popRequested() signal for its back control.
    void pushRequested(QWidget* page);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void render();
    void renderOnce();
    void consumeGroupEvent();
    void consumeOneGroupEvent(const NeedUpdate& update);
    QWidget* buildItem(GroupProfileWidgetEnum item);

    QString m_groupID;
    GroupProfileWidgetBuilder m_builder;
    std::function<void(const GroupMemberInfo&)> m_onTapMember;
    KUIGroupProfileModel* m_model;
    QPointer<KUIGroupListenerModel> m_listener;
    // This group's events in the order they came, kept until the group record is there.
    QList<NeedUpdate> m_pendingEvents;
    KUITheme m_theme;
    bool m_isOwner = false;
    bool m_isAdmin = false;
    bool m_rendering = false;
    bool m_renderAgain = false;

    QStackedWidget* m_stack;
    StaggeredDotsWave* m_wave;
    QScrollArea* m_scroll;
};
