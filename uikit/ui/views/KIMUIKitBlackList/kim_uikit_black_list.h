#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/user_records.h"

#include <QPointer>
#include <QRect>
#include <qcoro/qcorotask.h>

#include <functional>

template <class Record>
class KIMUIKitRecordListModel;
class KIMUIKitPaintedListView;
class KUIFriendShipViewModel;
class ListAvatarPainter;
class QPainter;
class QStackedLayout;

// The users the signed-in user blocked, one painted row each; unblocking by the "移出黑名单"
// button on the desktop and by the "删除" swipe action on phones. A row leaves when the chat
// service reports the removal and the friendship model reloads its black list.
class KIMUIKitBlackList : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kDesktopRowHeight = 60;
    static constexpr int kPhoneRowHeight = 70;
    static inline const QString kRemoveText = QStringLiteral("移出黑名单");
    static inline const QString kDeleteText = QStringLiteral("删除");

    KIMUIKitBlackList(std::function<void(const FriendInfo&)> onTapItem,
                      std::function<QWidget*()> emptyBuilder, QWidget* parent = nullptr);
    ~KIMUIKitBlackList() override;

    KIMUIKitRecordListModel<FriendInfo>* listModel() const { return m_listModel; }
    KIMUIKitPaintedListView* view() const { return m_view; }
    QWidget* emptyView() const;
    bool isDesktop() const { return m_desktop; }

    // The remark, else the nick name, else the user ID.
    static QString _getShowName(const FriendInfo& info);
    // The desktop button of a row of `rowSize`.
    static QRect removeButtonRect(const QSize& rowSize);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void refresh();
    void paintRow(QPainter& painter, const QRect& rect, int row) const;
    void onRowClicked(int row, QPoint pos);
    static QCoro::Task<> removeAndWait(QPointer<KUIFriendShipViewModel> model, QString userID);

    std::function<void(const FriendInfo&)> m_onTapItem;
    std::function<QWidget*()> m_emptyBuilder;
    QPointer<KUIFriendShipViewModel> m_model;
    bool m_desktop;
    KUITheme m_theme;
    KIMUIKitRecordListModel<FriendInfo>* m_listModel;
    ListAvatarPainter* m_avatars;
    QStackedLayout* m_stack;
    KIMUIKitPaintedListView* m_view;
    QPointer<QWidget> m_emptyView;
};
