/*
 * Lists friend applications as painted rows and answers them from clicks. Data runs from the
 * friendship model through refresh() into m_listModel, which paintRow() reads by row number. The
 * buttons are not widgets: buttonRects() places them for the painting and for the hit test in
 * onRowClicked(), so both have to pass the same row size and form factor. An answer goes through
 * answer(), which then asks the model to reload; the rows follow when the model signals its
 * change.
 */
#include "ui/views/KIMUIKitNewContact/kim_uikit_new_contact.h"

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

KIMUIKitNewContact::KIMUIKitNewContact(std::function<QWidget*()> emptyBuilder,
                                       std::optional<NewContactLifeCycle> lifeCycle,
                                       QWidget* parent)
    : KIMUIKitState(parent),
      m_emptyBuilder(std::move(emptyBuilder)),
      m_lifeCycle(std::move(lifeCycle)),
      m_model(serviceLocator.get<KUIFriendShipViewModel>()),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop),
      m_theme(currentTheme()),
      m_listModel(
          new KIMUIKitRecordListModel<FriendApplication>(&KIMUIKitNewContact::showName, this)),
      m_avatars(new ListAvatarPainter(this)),
      m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("kimUIKitNewContact"));
    // The list model and the avatar painter have to exist before this call, which takes both; the
    // paint callback reads them too.
    m_view = paintedRecordList(
        m_desktop ? kDesktopRowHeight : kPhoneRowHeight,
        [this](QPainter& painter, const QRect& rect, int row) { paintRow(painter, rect, row); },
        QStringLiteral("newContactList"), m_listModel, m_avatars, this);
    connect(m_view, &KIMUIKitPaintedListView::rowClicked, this, &KIMUIKitNewContact::onRowClicked);
    m_stack->addWidget(m_view);
    if (m_model) {
        connect(m_model, &KUIFriendShipViewModel::changed, this, &KIMUIKitNewContact::refresh);
    }
    // Shows what the model already holds; no load is started here.
    refresh();
}

KIMUIKitNewContact::~KIMUIKitNewContact() = default;

QWidget* KIMUIKitNewContact::emptyView() const {
    // The empty view can outlive the moment it was shown, so the stack's current page decides, not
    // the pointer alone.
    return m_stack->currentWidget() == m_view ? nullptr : m_emptyView.data();
}

QString KIMUIKitNewContact::showName(const FriendApplication& application) {
    return application.nickName.isEmpty() ? application.userID : application.nickName;
}

bool KIMUIKitNewContact::showsWording(const FriendApplication& application, bool desktop) {
    return desktop && !application.addWording.isEmpty();
}

// The rectangles are relative to the row's top left corner and are laid out from the right edge. A
// phone row of 360 by 70 gives buttons of 64 by 32 at y 19, with refuse at x 280 and accept at x
// 208.
std::pair<QRect, QRect> KIMUIKitNewContact::buttonRects(const QSize& rowSize, bool desktop) {
    const int width = desktop ? 56 : 64;
    const int height = desktop ? 26 : 32;
    const int top = (rowSize.height() - height) / 2;
    const QRect refuse(rowSize.width() - 16 - width, top, width, height);
    const QRect accept(refuse.left() - 8 - width, top, width, height);
    return {accept, refuse};
}

// The rows hold no styled widgets, so storing the theme and repainting is enough.
void KIMUIKitNewContact::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_view->viewport()->update();
}

void KIMUIKitNewContact::refresh() {
    // The model's accept and refuse consult these hooks.
    if (m_model) m_model->setLifeCycle(m_lifeCycle);
    const std::optional<QList<FriendApplication>> list =
        m_model ? m_model->friendApplicationList() : std::nullopt;
    // A missing list and an empty one are treated alike: both clear the rows and pass false as the
    // flag below.
    m_listModel->setRecords(list.value_or(QList<FriendApplication>{}));
    showListOrEmpty(m_stack, m_view, list && !list->isEmpty(), m_emptyView, m_emptyBuilder, this);
}

void KIMUIKitNewContact::paintRow(QPainter& painter, const QRect& rect, int row) const {
    const FriendApplication& application = m_listModel->recordAt(row);
    const int textLeft =
        paintRowStart(painter, rect, m_theme.wideBackgroundColor.value_or(QColor(Qt::white)),
                      m_desktop ? 30 : 40, *m_avatars, application.faceUrl, m_theme);

    const auto [accept, refuse] = buttonRects(rect.size(), m_desktop);
    // Text stops 12 px before the accept button. The button's left edge is relative to the row, so
    // the row's own left edge is added.
    const int textRight = rect.left() + accept.left() - 12;
    const QFont nameFont = rowFont(font(), m_desktop ? 14 : 18);
    const QFont wordingFont = rowFont(font(), 12);
    const bool wording = showsWording(application, m_desktop);
    const int nameHeight = QFontMetrics(nameFont).height();
    // The extra 4 px are the gap between name and message, so both lines are centred as one block.
    // In a 60 px row with a name of 18 and a message of 14, the name starts at 12 and the message
    // at 34; without a message the name starts at 21.
    const int wordingHeight = wording ? QFontMetrics(wordingFont).height() + 4 : 0;
    const int top = rect.top() + (rect.height() - nameHeight - wordingHeight) / 2;
    // On a very narrow row the buttons can reach past the start of the text; the width then
    // becomes 0 instead of negative.
    const QRect nameRect(textLeft, top, std::max(0, textRight - textLeft), nameHeight);
    paintRowText(painter, nameRect, showName(application), nameFont,
                 m_theme.darkTextColor.value_or(QColor(KUIColors::kDarkText)));
    if (wording) {
        paintRowText(painter,
                     QRect(textLeft, top + nameHeight + 4, nameRect.width(), wordingHeight - 4),
                     application.addWording, wordingFont,
                     m_theme.weakTextColor.value_or(QColor(KUIColors::kWeakText)));
    }

    const QColor primary = m_theme.primaryColor.value_or(QColor(KUIColors::kPrimary));
    const QColor border = m_theme.weakTextColor.value_or(QColor(KUIColors::kWeakText));
    const QFont buttonFont = m_desktop ? rowFont(font(), 12) : font();
    // The translation moves the button from row coordinates to those of the painter.
    paintRowButton(painter, accept.translated(rect.topLeft()), kAcceptText, true, primary, border,
                   buttonFont);
    paintRowButton(painter, refuse.translated(rect.topLeft()), kRefuseText, false, primary, border,
                   buttonFont);
    paintRowDivider(painter, rect,
                    m_theme.weakDividerColor.value_or(QColor(KUIColors::kWeakDivider)));
}

// The position is compared with rectangles that start at the row's corner, so it has to be
// relative to the row, not to the view.
void KIMUIKitNewContact::onRowClicked(int row, QPoint pos) {
    const auto [accept, refuse] =
        buttonRects(m_view->visualRect(m_listModel->index(row)).size(), m_desktop);
    // A copy, because the list's records may be replaced while the answer is still pending.
    const FriendApplication application = m_listModel->recordAt(row);
    // Elsewhere on the row a tap does nothing.
    if (accept.contains(pos)) {
        // The explicit this-> is needed: the local rectangles accept and refuse hide the methods
        // of the same name.
        this->accept(application);
    } else if (refuse.contains(pos)) {
        this->refuse(application);
    }
}

QCoro::Task<> KIMUIKitNewContact::accept(FriendApplication application) {
    co_await answer(std::move(application), &KUIFriendShipViewModel::acceptFriendApplication);
}

QCoro::Task<> KIMUIKitNewContact::refuse(FriendApplication application) {
    co_await answer(std::move(application), &KUIFriendShipViewModel::refuseFriendApplication);
}

// Shared path of accept() and refuse(), which differ in the model method they pass. The model
// pointer is copied into the coroutine because this widget may be destroyed during the wait; no
// member is used after it, so the reload happens even then.
QCoro::Task<> KIMUIKitNewContact::answer(FriendApplication application, Answer call) {
    const QPointer<KUIFriendShipViewModel> model = m_model;
    if (!model) co_return;
    QCoro::Task<std::optional<FriendOperationResult>> answered =
        (model.data()->*call)(application.userID, application.type);
    // GCC 12: named locals before co_await (see README, Contributing)
    const std::optional<FriendOperationResult> result = co_await std::move(answered);
    Q_UNUSED(result);
    // Whatever the outcome: the list shows what the chat service still holds as pending.
    if (model) model->loadData();
}
