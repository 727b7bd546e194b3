/*
 * Lists the requests to join one group and lets the user accept or refuse each of them. The
 * constructor copies the matching requests into the list model and keeps a parallel list,
 * m_status, with the answers given here; both are indexed by row, so their order and length must
 * stay the same. paintRow draws a row from the two, and onRowClicked works out from the same
 * button geometry which answer was pressed. accept and refuse send it to the group service and, on
 * success, record it through answered.
 */
#include "ui/views/KIMUIKitGroup/kim_uikit_group_application_list.h"

#include "business_logic/kui_chat_global_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_services.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitContact/kim_uikit_painted_list_view.h"
#include "ui/views/KIMUIKitContact/kim_uikit_record_list_model.h"
#include "ui/views/KIMUIKitContact/kim_uikit_row_painting.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

KIMUIKitGroupApplicationList::KIMUIKitGroupApplicationList(const QString& groupID, QWidget* parent)
    : KIMUIKitState(parent),
      m_store(serviceLocator.get<KUIChatGlobalModel>()),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop),
      m_theme(currentTheme()),
      m_listModel(new KIMUIKitRecordListModel<GroupApplication>(
          &KIMUIKitGroupApplicationList::showName, this)),
      m_avatars(new ListAvatarPainter(this)) {
    setObjectName(QStringLiteral("kimUIKitGroupApplicationList"));
    // Taken once: later changes of the kit's list do not add or remove rows here.
    QList<GroupApplication> mine;
    if (m_store) {
        for (const GroupApplication& application : m_store->groupApplicationList()) {
            if (application.groupID == groupID) mine.append(application);
        }
    }
    // One status per request, sized before the records are moved away, since mine must not be
    // counted after that. It is also in place before the view exists, so paintRow finds a status
    // for each row.
    m_status = QList<ApplicationStatus>(mine.size(), ApplicationStatus::none);
    m_listModel->setRecords(std::move(mine));

    m_view = paintedRecordList(
        kRowHeight,
        [this](QPainter& painter, const QRect& rect, int row) { paintRow(painter, rect, row); },
        QStringLiteral("groupApplicationList"), m_listModel, m_avatars, this);
    connect(m_view, &KIMUIKitPaintedListView::rowClicked, this,
            &KIMUIKitGroupApplicationList::onRowClicked);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    if (m_store) {
        // A change of the kit's model only repaints the rows. The viewport is the receiver, so the
        // connection ends with it.
        connect(m_store, &KUIChatGlobalModel::changed, m_view->viewport(),
                qOverload<>(&QWidget::update));
    }
}

KIMUIKitGroupApplicationList::~KIMUIKitGroupApplicationList() = default;

const QList<GroupApplication>& KIMUIKitGroupApplicationList::applications() const {
    return m_listModel->records();
}

// Nickname "Ann" with ID "u1" gives "Ann (u1)". An empty nickname, or one equal to the ID, gives
// "u1" alone, so the ID is not shown twice.
QString KIMUIKitGroupApplicationList::showName(const GroupApplication& a) {
    if (!a.fromUserNickName.isEmpty() && a.fromUserNickName != a.fromUser) {
        return a.fromUserNickName + QStringLiteral(" (") + a.fromUser + QStringLiteral(")");
    }
    return a.fromUser;
}

// A request is open only while it has no answer from here and its record is not marked as handled.
// Painting and clicking both ask this method, so a press counts only where buttons are drawn.
bool KIMUIKitGroupApplicationList::showsButtons(const GroupApplication& a,
                                                ApplicationStatus status) {
    return status == ApplicationStatus::none && a.handleStatus == 0;
}

// An answer given here shows at once, although the copied record still holds its old handleResult.
// A request handled with a result other than 1 or 2 gives an empty string, and the row then shows
// neither buttons nor text.
QString KIMUIKitGroupApplicationList::resultText(const GroupApplication& a,
                                                 ApplicationStatus status) {
    if (status == ApplicationStatus::accept || a.handleResult == 1) return kAcceptedText;
    if (status == ApplicationStatus::reject || a.handleResult == 2) return kRefusedText;
    return {};
}

// Places the buttons from the right edge, relative to the row's own top-left corner. In a row of
// 400 by 70, refuse starts at 400 - 16 - 60 = 324 and accept at 324 - 8 - 60 = 256, both at y =
// 20. The pair holds accept first.
std::pair<QRect, QRect> KIMUIKitGroupApplicationList::buttonRects(const QSize& rowSize) {
    const int width = 60;
    const int height = 30;
    const int top = (rowSize.height() - height) / 2;
    const QRect refuse(rowSize.width() - 16 - width, top, width, height);
    const QRect accept(refuse.left() - 8 - width, top, width, height);
    return {accept, refuse};
}

void KIMUIKitGroupApplicationList::kuiBuild(const KUIKitBuildValue& value) {
    // Kept because paintRow runs later, outside this call, and takes its colours from it.
    m_theme = value.theme;
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, m_desktop ? QColor(Qt::white)
                                               : m_theme.weakBackgroundColor.value_or(
                                                     QColor(KUIColors::kWeakBackground)));
    m_view->setPalette(palette);
    m_view->viewport()->update();
}

void KIMUIKitGroupApplicationList::paintRow(QPainter& painter, const QRect& rect, int row) const {
    const GroupApplication& a = m_listModel->recordAt(row);
    const ApplicationStatus status = m_status.at(row);
    // White whatever the theme, unlike the friend lists' rows.
    const int textLeft =
        paintRowStart(painter, rect, QColor(Qt::white), 40, *m_avatars, a.fromUserFaceUrl, m_theme);

    const auto [accept, refuse] = buttonRects(rect.size());
    const QColor weak = m_theme.weakTextColor.value_or(QColor(KUIColors::kWeakText));
    const QFont nameFont = rowFont(font(), 16, 600);
    const QFont smallFont = rowFont(font(), 15);
    const bool buttons = showsButtons(a, status);
    const QString result = buttons ? QString() : resultText(a, status);
    const int resultWidth =
        result.isEmpty() ? 0 : QFontMetrics(smallFont).horizontalAdvance(result);
    // The texts end 12 px before whatever stands at the right. In the 400 px row at x = 0 that is
    // 256 - 12 = 244 with buttons, and 399 - 16 - 50 - 12 = 321 with a result 50 px wide.
    const int textRight =
        buttons ? rect.left() + accept.left() - 12 : rect.right() - 16 - resultWidth - 12;
    // A narrow row can put the right end before the left one; the width then becomes 0, not
    // negative.
    const int width = std::max(0, textRight - textLeft);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int smallHeight = QFontMetrics(smallFont).height();
    // Centres the two text lines and the 4 px between them as one block: heights of 22 and 20 in a
    // 70 px row start 12 px below its top.
    const int top = rect.top() + (rect.height() - nameHeight - 4 - smallHeight) / 2;

    paintRowText(painter, QRect(textLeft, top, width, nameHeight), showName(a), nameFont,
                 m_theme.darkTextColor.value_or(QColor(KUIColors::kDarkText)));
    // Leaves the small font and weak colour set for the result text.
    paintRowText(painter, QRect(textLeft, top + nameHeight + 4, width, smallHeight),
                 kRequestPrefix + a.requestMsg, smallFont, weak);
    if (buttons) {
        const QColor primary = m_theme.primaryColor.value_or(QColor(KUIColors::kPrimary));
        // The rectangles are relative to the row, while the painter works in the coordinates of
        // rect.
        paintRowButton(painter, accept.translated(rect.topLeft()), kAcceptText, true, primary, weak,
                       font());
        paintRowButton(painter, refuse.translated(rect.topLeft()), kRefuseText, false, primary,
                       weak, font());
    } else if (!result.isEmpty()) {
        painter.drawText(
            QRect(rect.right() - 16 - resultWidth, rect.top(), resultWidth + 1, rect.height()),
            Qt::AlignRight | Qt::AlignVCenter, result);
    }
    paintRowDivider(painter, rect, m_theme.weakDividerColor.value_or(QColor(0xFFDBDBDB)));
}

void KIMUIKitGroupApplicationList::onRowClicked(int row, QPoint pos) {
    if (!showsButtons(m_listModel->recordAt(row), m_status.at(row))) return;
    // Only the size of the row is needed here, as pos is compared in the row's own coordinates.
    const auto [acceptRect, refuseRect] =
        buttonRects(m_view->visualRect(m_listModel->index(row)).size());
    if (acceptRect.contains(pos)) {
        accept(row);
    } else if (refuseRect.contains(pos)) {
        refuse(row);
    }
}

void KIMUIKitGroupApplicationList::answered(int row, ApplicationStatus status) {
    if (row < 0 || row >= m_status.size()) return;
    m_status[row] = status;
    // The answer lives in m_status, outside the model, so the views have to be told to draw again.
    m_listModel->refreshAll();
    // The chat service needs a moment before the handled request leaves its pending list.
    const QPointer<KUIChatGlobalModel> store = m_store;
    if (store) {
        // The callback holds the store and not this widget, so the refresh does not depend on the
        // list still being open.
        Clock::singleShot(kRefreshDelayMs, store, [store]() {
            if (store) store->refreshGroupApplicationList();
        });
    }
}

QCoro::Task<> KIMUIKitGroupApplicationList::accept(int row) {
    const QPointer<KIMUIKitGroupApplicationList> self(this);
    GroupServices* service = serviceLocator.get<GroupServices>();
    if (!service || row < 0 || row >= m_listModel->rowCount()) co_return;
    // A copy that stays in the coroutine's frame during the wait, so the arguments remain valid
    // even if the list and its model are deleted meanwhile.
    const GroupApplication a = m_listModel->recordAt(row);
    QCoro::Task<ChatResult> call =
        service->acceptGroupApplication(a.addTime, a.groupID, a.fromUser, a.toUser, a.type);
    // GCC 12: named locals before co_await (see README, Contributing)
    const ChatResult result = co_await std::move(call);
    // The list may have been deleted during the wait, and answered uses its members. With a code
    // other than 0 nothing is recorded, so the row keeps its buttons and can be pressed again.
    if (!self) co_return;
    if (result.code == 0) answered(row, ApplicationStatus::accept);
}

// Runs the same steps as accept, with the same checks before and after the wait, but the service
// takes the request type as an enum here.
QCoro::Task<> KIMUIKitGroupApplicationList::refuse(int row) {
    const QPointer<KIMUIKitGroupApplicationList> self(this);
    GroupServices* service = serviceLocator.get<GroupServices>();
    if (!service || row < 0 || row >= m_listModel->rowCount()) co_return;
    const GroupApplication a = m_listModel->recordAt(row);
    QCoro::Task<ChatResult> call = service->refuseGroupApplication(
        a.addTime, a.groupID, a.fromUser, a.toUser, static_cast<GroupApplicationKind>(a.type));
    // GCC 12: named locals before co_await (see README, Contributing)
    const ChatResult result = co_await std::move(call);
    if (!self) co_return;
    if (result.code == 0) answered(row, ApplicationStatus::reject);
}
