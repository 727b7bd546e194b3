#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/life_cycle/new_contact_life_cycle.h"
#include "records/user_records.h"

#include <QPointer>
#include <QRect>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

template <class Record>
class KIMUIKitRecordListModel;
class KIMUIKitPaintedListView;
class KUIFriendShipViewModel;
class ListAvatarPainter;
class QPainter;
class QStackedLayout;
class QStyleOptionViewItem;

// The friend applications other users sent to the signed-in user, one painted row each with
// "同意" and "拒绝"; both consult the host's hooks through the friendship model and reload the
// applications afterwards, whatever the outcome.
class KIMUIKitNewContact : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kDesktopRowHeight = 60;
    static constexpr int kPhoneRowHeight = 70;
    static inline const QString kAcceptText = QStringLiteral("同意");
    static inline const QString kRefuseText = QStringLiteral("拒绝");

    KIMUIKitNewContact(std::function<QWidget*()> emptyBuilder,
                       std::optional<NewContactLifeCycle> lifeCycle, QWidget* parent = nullptr);
    ~KIMUIKitNewContact() override;

    KIMUIKitRecordListModel<FriendApplication>* listModel() const { return m_listModel; }
    KIMUIKitPaintedListView* view() const { return m_view; }
    QWidget* emptyView() const;
    bool isDesktop() const { return m_desktop; }

    // The buttons of a row of `rowSize`: accept, then refuse.
    static std::pair<QRect, QRect> buttonRects(const QSize& rowSize, bool desktop);
    // The name a row shows: the nick name, else the user ID.
    static QString showName(const FriendApplication& application);
    // Whether a row shows the applicant's message under the name (desktop, message not empty).
    static bool showsWording(const FriendApplication& application, bool desktop);

    QCoro::Task<> accept(FriendApplication application);
    QCoro::Task<> refuse(FriendApplication application);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void refresh();
    void paintRow(QPainter& painter, const QRect& rect, int row) const;
    void onRowClicked(int row, QPoint pos);
    using Answer = QCoro::Task<std::optional<FriendOperationResult>> (KUIFriendShipViewModel::*)(
        QString userID, int type);
    // Answers `application` through the model's `call`, then reloads whatever the outcome.
    QCoro::Task<> answer(FriendApplication application, Answer call);

    std::function<QWidget*()> m_emptyBuilder;
    std::optional<NewContactLifeCycle> m_lifeCycle;
    QPointer<KUIFriendShipViewModel> m_model;
    bool m_desktop;
    KUITheme m_theme;
    KIMUIKitRecordListModel<FriendApplication>* m_listModel;
    ListAvatarPainter* m_avatars;
    QStackedLayout* m_stack;
    KIMUIKitPaintedListView* m_view;
    QPointer<QWidget> m_emptyView;
};
