#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/life_cycle/profile_life_cycle.h"
#include "records/conversation_records.h"
#include "ui/views/KIMUIKitProfile/profile_widget.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class KIMUIKitProfileController;
class KUIProfileViewModel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StaggeredDotsWave;

// The kit's page of another user: the sections the caller orders (user card, friend remark
// edited in place, black list, pinning and muting of the one-to-one chat, friend button, custom
// sections) over the page's own profile model, which carries out every operation.
//
// After a friend was deleted the page goes away: when it sits in one of the kit's desktop popups
// that popup closes; otherwise the page asks its host to pop it (popRequested), so that deleting
// from a popup never pops the route under the popup.
class KIMUIKitProfile : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kSearchBarText =
        QStringLiteral("你必须自定义search bar，并处理点击跳转");
    static inline const QString kCustomPlaceholder =
        QStringLiteral("如使用自定义区域，请在profileWidgetBuilder传入对应组件");
    static inline const QString kRemarkPlaceholder = QStringLiteral("设置备注名");

    KIMUIKitProfile(QString userID, QList<ProfileWidgetEnum> sectionOrder,
                    std::optional<ProfileWidgetBuilder> profileWidgetBuilder = std::nullopt,
                    std::optional<ProfileLifeCycle> lifeCycle = std::nullopt,
                    QWidget* parent = nullptr);
    ~KIMUIKitProfile() override;

    // New arguments from the host: another user is loaded afresh; the same user, once loaded,
    // changes nothing.
    void setUserID(const QString& userID);
    const QString& userID() const { return m_userID; }

    KUIProfileViewModel* model() const { return m_model; }
    KIMUIKitProfileController* controller() const { return m_controller; }
    bool isLoading() const;
    bool isEditingRemark() const { return m_isEditing; }

    // The conversation the page shows: the stored one, else one made up for the user.
    ChatConversation shownConversation() const;
    bool isFriend() const;
    bool isSelf() const;

    void handleAddToBlockList(bool value);
    void handlePinConversation(bool value);
    void handleMuteMessage(bool value);
    void handleAddFriend();
    QCoro::Task<> handleDeleteFriend();

Q_SIGNALS:
    // The page is done (the friend was deleted) and does not sit in a kit popup.
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void render();
    QWidget* renderSection(ProfileWidgetEnum section);
    QWidget* remarkBar();
    QCoro::Task<> saveRemark();
    QWidget* placeholder(const QString& text) const;

    QString m_userID;
    QList<ProfileWidgetEnum> m_sectionOrder;
    std::optional<ProfileWidgetBuilder> m_builder;
    KUIProfileViewModel* m_model;
    KIMUIKitProfileController* m_controller;
    KUITheme m_theme;

    // The remark editor: its text, the flag and the remark last put into it.
    QString m_editorText;
    bool m_isEditing = false;
    QString m_lastRemark;
    bool m_saving = false;

    QStackedWidget* m_stack;
    StaggeredDotsWave* m_wave;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_content;
};
