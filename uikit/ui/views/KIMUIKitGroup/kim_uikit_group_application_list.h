#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "business_logic/life_cycle/kui_kit_enums.h"
#include "records/group_records.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <qcoro/qcorotask.h>

#include <utility>

template <class Record>
class KIMUIKitRecordListModel;
class KIMUIKitPaintedListView;
class KUIChatGlobalModel;
class ListAvatarPainter;
class QPainter;

// The pending requests to join one group, taken once from the kit's list of join applications
// when the view opens; "同意" and "拒绝" answer a request and leave its row with the result.
class KIMUIKitGroupApplicationList : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 76;
    static constexpr qint64 kRefreshDelayMs = 1000;
    static inline const QString kAcceptText = QStringLiteral("同意");
    static inline const QString kRefuseText = QStringLiteral("拒绝");
    static inline const QString kAcceptedText = QStringLiteral("已同意");
    static inline const QString kRefusedText = QStringLiteral("已拒绝");
    static inline const QString kRequestPrefix = QStringLiteral("验证消息: ");

    explicit KIMUIKitGroupApplicationList(const QString& groupID, QWidget* parent = nullptr);
    ~KIMUIKitGroupApplicationList() override;

    KIMUIKitPaintedListView* view() const { return m_view; }
    const QList<GroupApplication>& applications() const;
    ApplicationStatus statusAt(int row) const { return m_status.at(row); }

    // "nick (ID)" when the nick name is set and differs from the ID, else the ID.
    static QString showName(const GroupApplication& application);
    // What the right end of a row shows: the buttons (true) or a result text.
    static bool showsButtons(const GroupApplication& application, ApplicationStatus status);
    // "已同意", "已拒绝" or "" for a row.
    static QString resultText(const GroupApplication& application, ApplicationStatus status);
    // The buttons of a row of `rowSize`: accept, then refuse.
    static std::pair<QRect, QRect> buttonRects(const QSize& rowSize);

    QCoro::Task<> accept(int row);
    QCoro::Task<> refuse(int row);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    void paintRow(QPainter& painter, const QRect& rect, int row) const;
    void onRowClicked(int row, QPoint pos);
    void answered(int row, ApplicationStatus status);

    QPointer<KUIChatGlobalModel> m_store;
    bool m_desktop;
    KUITheme m_theme;
    KIMUIKitRecordListModel<GroupApplication>* m_listModel;
    QList<ApplicationStatus> m_status;
    ListAvatarPainter* m_avatars;
    KIMUIKitPaintedListView* m_view;
};
