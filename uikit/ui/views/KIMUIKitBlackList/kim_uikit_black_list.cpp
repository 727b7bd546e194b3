/*
 * Shows the blocked users as a painted list, or an empty view when there are none. The view
 * model's changed signal drives refresh(), which puts the block list into m_listModel, and the
 * view calls paintRow() to draw a row from there. On the desktop each row has a painted remove
 * button, and onRowClicked() finds clicks on it with the same rectangle that painting uses;
 * elsewhere a swipe offers the removal. Removing only sends a request to the view model, and the
 * row stays until a refresh brings a list without it.
 */
#include "ui/views/KIMUIKitBlackList/kim_uikit_black_list.h"

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"
#include "ui/views/KIMUIKitContact/kim_uikit_record_list_model.h"
#include "ui/views/KIMUIKitContact/kim_uikit_row_painting.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStackedLayout>

// The form factor is read once, here. Row height and swipe actions are fixed by it, so a later
// change of form factor does not alter an existing widget.
KIMUIKitBlackList::KIMUIKitBlackList(std::function<void(const FriendInfo&)> onTapItem,
                                     std::function<QWidget*()> emptyBuilder, QWidget* parent)
    : KIMUIKitState(parent),
      m_onTapItem(std::move(onTapItem)),
      m_emptyBuilder(std::move(emptyBuilder)),
      m_model(serviceLocator.get<KUIFriendShipViewModel>()),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop),
      m_theme(currentTheme()),
      m_listModel(new KIMUIKitRecordListModel<FriendInfo>(&KIMUIKitBlackList::_getShowName, this)),
      m_avatars(new ListAvatarPainter(this)),
      m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("kimUIKitBlackList"));
    m_view = paintedRecordList(
        m_desktop ? kDesktopRowHeight : kPhoneRowHeight,
        [this](QPainter& painter, const QRect& rect, int row) { paintRow(painter, rect, row); },
        QStringLiteral("blackList"), m_listModel, m_avatars, this);
    if (!m_desktop) {
        m_view->setSwipeActions(
            [this](int row) {
                // The action keeps the user ID and not the row, since a refresh may put another
                // user in that row. It holds the model through a QPointer and calls a static
                // function, so once built it does not depend on this widget.
                const QString userID = m_listModel->recordAt(row).userID;
                const QPointer<KUIFriendShipViewModel> model = m_model;
                return QList<KIMUIKitSwipeAction>{
                    {m_theme.cautionColor.value_or(QColor(KUIColors::kCaution)), kDeleteText,
                     [model, userID]() { removeAndWait(model, userID); }}};
            },
            0.5);
    }
    connect(m_view, &KIMUIKitPaintedListView::rowClicked, this, &KIMUIKitBlackList::onRowClicked);
    m_stack->addWidget(m_view);
    if (m_model)
        connect(m_model, &KUIFriendShipViewModel::changed, this, &KIMUIKitBlackList::refresh);
    // The signal reports only later changes, so the first fill is done by hand.
    refresh();
}

KIMUIKitBlackList::~KIMUIKitBlackList() = default;

QWidget* KIMUIKitBlackList::emptyView() const {
    // Null while the list is showing, even if an empty view was made earlier.
    return m_stack->currentWidget() == m_view ? nullptr : m_emptyView.data();
}

QString KIMUIKitBlackList::_getShowName(const FriendInfo& info) {
    // The remark wins over the nickname, and the user ID is the last resort.
    if (!info.friendRemark.isEmpty()) return info.friendRemark;
    if (info.userProfile.nickName && !info.userProfile.nickName->isEmpty()) {
        return *info.userProfile.nickName;
    }
    return info.userID;
}

QRect KIMUIKitBlackList::removeButtonRect(const QSize& rowSize) {
    const int width = 96;
    const int height = 28;
    // In coordinates of the row itself, 16 pixels from the right edge and centred vertically: a
    // row of 400 by 60 gives x 288, y 16.
    return {rowSize.width() - 16 - width, (rowSize.height() - height) / 2, width, height};
}

void KIMUIKitBlackList::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    // Rows read their colours from m_theme while painting, so a repaint is enough to apply the new
    // theme.
    m_view->viewport()->update();
}

void KIMUIKitBlackList::refresh() {
    const QList<FriendInfo> list = m_model ? m_model->blockList() : QList<FriendInfo>{};
    // Closed before the records change, because the swiped row number could afterwards mean
    // another user.
    if (m_view->swipedRow() >= 0) m_view->closeSwipe();
    m_listModel->setRecords(list);
    showListOrEmpty(m_stack, m_view, !list.isEmpty(), m_emptyView, m_emptyBuilder, this);
}

void KIMUIKitBlackList::paintRow(QPainter& painter, const QRect& rect, int row) const {
    const FriendInfo& info = m_listModel->recordAt(row);
    const int textLeft = paintRowStart(
        painter, rect, m_theme.wideBackgroundColor.value_or(QColor(Qt::white)), m_desktop ? 30 : 40,
        *m_avatars, info.userProfile.faceUrl.value_or(QString()), m_theme);
    // Moved from row to viewport coordinates for painting: a row starting at y 120 puts a button
    // with offset 16 at y 136. onRowClicked() leaves this step out because its position is
    // relative to the row.
    const QRect button = removeButtonRect(rect.size()).translated(rect.topLeft());
    // The name ends 12 pixels before the button, or 16 before the row's right edge where there is
    // none. On a very narrow row this can lie left of textLeft, hence the lower limit of 0 for the
    // width below.
    const int textRight = m_desktop ? button.left() - 12 : rect.right() - 16;
    paintRowText(painter,
                 QRect(textLeft, rect.top(), std::max(0, textRight - textLeft), rect.height()),
                 _getShowName(info), rowFont(font(), m_desktop ? 14 : 18),
                 m_theme.black.value_or(QColor(Qt::black)));
    if (m_desktop) {
        const QColor primary = m_theme.primaryColor.value_or(QColor(KUIColors::kPrimary));
        paintRowButton(painter, button, kRemoveText, false, primary, primary, rowFont(font(), 13));
    }
    paintRowDivider(painter, rect,
                    m_theme.weakDividerColor.value_or(QColor(KUIColors::kWeakDivider)));
}

void KIMUIKitBlackList::onRowClicked(int row, QPoint pos) {
    // A copy, because the tap callback or the removal may lead to a refresh that replaces the
    // records.
    const FriendInfo info = m_listModel->recordAt(row);
    if (m_desktop &&
        removeButtonRect(m_view->visualRect(m_listModel->index(row)).size()).contains(pos)) {
        // Not awaited: the row goes when the chat service reports the removal.
        if (m_model) m_model->deleteFromBlockList({info.userID});
        // The button uses up the click even without a model, so onTapItem is not called as well.
        return;
    }
    if (m_onTapItem) m_onTapItem(info);
}

// Model and ID are taken by value so that they live in the coroutine's own frame and outlast the
// caller's variables during the wait.
QCoro::Task<> KIMUIKitBlackList::removeAndWait(QPointer<KUIFriendShipViewModel> model,
                                               QString userID) {
    // The model may have gone between building the swipe action and running it. After the wait it
    // is not touched again, so one check is enough.
    if (!model) co_return;
    QCoro::Task<std::optional<QList<FriendOperationResult>>> call =
        model->deleteFromBlockList({userID});
    // GCC 12: named locals before co_await (see README, Contributing)
    const std::optional<QList<FriendOperationResult>> result = co_await std::move(call);
    // Waiting for the end of the call is the point here; neither success nor failure changes the
    // list directly.
    Q_UNUSED(result);
}
