/*
 * Draws headings, actions and members as rows of one list view and turns mouse events on them into
 * signals. The delegate reads the rows, options, theme, checked IDs and the swiped row straight
 * from the owning widget, so a change to the last three needs only a repaint of the viewport. The
 * event filter follows a press through move and release and decides there between a click, a swipe
 * and a tap on the delete strip. Row heights come from one method, which serves both the view's
 * layout and the fixed height of a list that fits its content.
 */
#include "ui/views/KIMUIKitGroupProfile/widgets/group_member_row_list.h"

#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/az_list_entry.h"
#include "ui/widgets/check_box_button.h"
#include "ui/widgets/column_menu.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/list_avatar_painter.h"
#include "ui/widgets/tinted_svg.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kIndentGroupMemberRowList = 16;
constexpr int kGapGroupMemberRowList = 12;
constexpr int kDividerIndentGroupMemberRowList = 74;
constexpr int kHeadingHeight = 36;
// Sideways travel in pixels that a press must exceed before it becomes a swipe.
constexpr int kSwipeStartGroupMemberRowList = 12;

}  // namespace

QString groupMemberDisplayName(const GroupMemberInfo& member) {
    return groupMemberShowName(member);
}

GroupMemberRow GroupMemberRow::heading(const QString& text) {
    GroupMemberRow row;
    row.kind = Kind::heading;
    row.text = text;
    return row;
}

GroupMemberRow GroupMemberRow::action(const QString& actionID, const QString& text) {
    GroupMemberRow row;
    row.kind = Kind::action;
    row.actionID = actionID;
    row.text = text;
    return row;
}

// Only rows made here can be swipeable, and both the swipe and the context menu depend on that
// flag.
GroupMemberRow GroupMemberRow::memberRow(const GroupMemberInfo& member, bool swipeable) {
    GroupMemberRow row;
    row.kind = Kind::member;
    row.member = member;
    row.swipeable = swipeable;
    return row;
}

GroupMemberRowModel::GroupMemberRowModel(QObject* parent) : QAbstractListModel(parent) {}

void GroupMemberRowModel::setRows(QList<GroupMemberRow> rows) {
    // The rows are replaced as a whole, so the view drops every index it held; a row number kept
    // elsewhere no longer means the same row.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int GroupMemberRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GroupMemberRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return {};
    const GroupMemberRow& row = m_rows.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return row.kind == GroupMemberRow::Kind::member ? groupMemberShowName(row.member)
                                                            : row.text;
        case KindRole:
            return int(row.kind);
        case UserIDRole:
            // Headings and actions keep a default member record, so this role says something only
            // for member rows.
            return row.member.userID;
        default:
            return {};
    }
}

class GroupMemberRowList::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(GroupMemberRowList* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    // The height must come from the owner, because fit() adds up the same values to size the whole
    // list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(option.rect.width(), m_owner->rowHeight(index.row()));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const GroupMemberRow& row = m_owner->m_model->rows().at(index.row());
        const KUITheme& theme = m_owner->m_theme;
        const bool desktop = m_owner->isDesktop();
        painter->save();
        QRect rect = option.rect;
        QFont font = painter->font();
        if (row.kind == GroupMemberRow::Kind::heading) {
            // A grey band, except the desktop's plain line in the primary colour.
            const bool band = !desktop || m_owner->m_options.pickerSizes;
            if (band) painter->fillRect(rect, QColor::fromRgba(KUIColors::kGreyFill));
            font.setPixelSize(KUITextScale::pixels(14));
            painter->setFont(font);
            painter->setPen(!band
                                ? theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary))
                                : QColor::fromRgba(KUIColors::kWeakText));
            painter->drawText(rect.adjusted(band ? kIndentGroupMemberRowList : 0, 0, 0, 0),
                              Qt::AlignVCenter | Qt::AlignLeft, row.text);
            // The heading path leaves early and needs its own restore to match the save above.
            painter->restore();
            return;
        }
        // For the swiped row the delete strip is painted first; the row itself then follows, moved
        // to the left by the width of the strip.
        if (index.row() == m_owner->m_swipedRow) {
            const QRect action = m_owner->deleteActionRect(index.row());
            painter->fillRect(action,
                              theme.cautionColor.value_or(QColor::fromRgba(KUIColors::kCaution)));
            font.setPixelSize(KUITextScale::pixels(16));
            painter->setFont(font);
            painter->setPen(Qt::white);
            painter->drawText(action, Qt::AlignCenter, kDeleteText);
            // The clip keeps the moved row off the strip and inside its own area. In a row 360
            // wide starting at 0, the strip covers 180 to 359, the clip 0 to 179, and the row is
            // drawn from -180 to 179, so its right half stays visible.
            painter->setClipRect(
                QRect(rect.left(), rect.top(), rect.width() - action.width(), rect.height()));
            rect.translate(-action.width(), 0);
        }
        if (!desktop) painter->fillRect(rect, Qt::white);
        if (option.state & QStyle::State_MouseOver) painter->fillRect(rect, QColor(0, 0, 0, 0x0A));
        // Phones and desktop pickers share the larger avatars and fonts; only the plain desktop
        // list uses the small ones.
        const bool large = m_owner->m_options.pickerSizes || !desktop;
        int x = rect.left() +
                (desktop && !m_owner->m_options.pickerSizes ? 0 : kIndentGroupMemberRowList);
        const int centerY = rect.center().y();
        if (row.kind == GroupMemberRow::Kind::action) {
            const int side = 20;
            // The offsets centre the icon in the width an avatar would take: (36 - 20) / 2 = 8 for
            // large rows and (30 - 20) / 2 = 5 for small ones.
            painter->drawPixmap(
                QRect(x + (large ? 8 : 5), centerY - side / 2, side, side),
                kuiTintedSvg(QStringLiteral(":/images/profile/add.svg"), QSize(side, side),
                             theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary)),
                             painter->device()->devicePixelRatioF()));
            // Moves on by an avatar's width and the gap, so the text of an action lines up with
            // the names in a list without check marks.
            x += (large ? 36 : 30) + kGapGroupMemberRowList;
            font.setPixelSize(KUITextScale::pixels(large ? 16 : 14));
            painter->setFont(font);
            painter->setPen(QColor(0, 0, 0, 222));
            painter->drawText(QRect(x, rect.top(), rect.right() - x, rect.height()),
                              Qt::AlignVCenter | Qt::AlignLeft, row.text);
        } else {
            if (m_owner->m_options.checkMarks) {
                CheckBoxButton::paint(painter,
                                      QRectF(x, centerY - CheckBoxButton::kSide / 2.0,
                                             CheckBoxButton::kSide, CheckBoxButton::kSide),
                                      m_owner->m_checked.contains(row.member.userID), false, theme);
                // The avatar and the name move right by the box and a gap, so lists with and
                // without check marks share the code below.
                x += CheckBoxButton::kSide + kGapGroupMemberRowList;
            }
            const int side = large ? 36 : 30;
            painter->setRenderHint(QPainter::Antialiasing);
            m_owner->m_avatars->paint(*painter, QRectF(x, centerY - side / 2.0, side, side),
                                      row.member.faceUrl.value_or(QString()), 1, std::nullopt,
                                      theme);
            x += side + kGapGroupMemberRowList;
            font.setPixelSize(KUITextScale::pixels(large ? 16 : 14));
            painter->setFont(font);
            painter->setPen(QColor(0, 0, 0, 222));
            // The name ends one indent before the right edge. In a very narrow row the width would
            // turn negative, so it stops at 0.
            const QRect nameRect(x, rect.top(),
                                 qMax(0, rect.right() - kIndentGroupMemberRowList - x),
                                 rect.height());
            painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                              painter->fontMetrics().elidedText(groupMemberShowName(row.member),
                                                                Qt::ElideRight, nameRect.width()));
        }
        if (!desktop) {
            // Uses the moved rectangle, so the divider of a swiped row shifts with its content.
            painter->fillRect(
                QRect(rect.left() + kDividerIndentGroupMemberRowList, rect.bottom(),
                      rect.width() - kDividerIndentGroupMemberRowList, 1),
                theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
        }
        painter->restore();
    }

private:
    GroupMemberRowList* m_owner;
};

GroupMemberRowList::GroupMemberRowList(Options options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(options),
      m_model(new GroupMemberRowModel(this)),
      m_view(new QListView(this)),
      m_avatars(new ListAvatarPainter(this)),
      m_theme(currentTheme()) {
    setObjectName(QStringLiteral("groupMemberRowList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setObjectName(QStringLiteral("groupMemberRowView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new Delegate(this));
    m_view->setFrameShape(QFrame::NoFrame);
    // The view keeps no selection; clicks are worked out in eventFilter() and checks are held in
    // m_checked.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setMouseTracking(true);
    QPalette palette = m_view->palette();
    // A transparent base, together with the viewport not filling itself, lets the ground of the
    // parent show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    m_view->setPalette(palette);
    m_view->viewport()->setAutoFillBackground(false);
    // Together with the mouse tracking this lets the delegate see which row the mouse is over.
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    // Mouse events reach the viewport and not the view, so the filter has to sit there.
    m_view->viewport()->installEventFilter(this);
    // A list that fits its content never scrolls by itself; fit() gives it the full height and the
    // surrounding page does the scrolling.
    if (m_options.fitContent) {
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The delegate paints without waiting for a picture, so the rows are painted again when one
    // arrives.
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_view->viewport(),
            qOverload<>(&QWidget::update));
    fit();
}

void GroupMemberRowList::showRemoveMenu(QWidget* context, const QPoint& windowPos,
                                        std::function<void()> onRemove) {
    if (!context) return;
    // Keeps the menu's left edge at least 80 pixels from the window's right edge: in a window 800
    // wide, a click at x 760 opens it at 720.
    const int limit = context->window()->width() - 80;
    KUIKitPopupOptions options;
    options.offset = QPoint(qMin(windowPos.x(), limit), windowPos.y());
    options.isDarkBackground = false;
    options.borderRadius = 4;
    KUIKitWidePopup::showPopupWindow(
        [onRemove](const KUIKitWidePopup::ClosePopup& close) {
            ColumnMenuItem item;
            item.label = kDeleteText;
            item.icon = QIcon(kuiTintedSvg(QStringLiteral(":/images/profile/remove.svg"),
                                           QSize(16, 16), QColor(0x44, 0x44, 0x44), 2.0));
            item.onClick = [onRemove, close]() {
                // The callback may be empty; the menu closes either way.
                if (onRemove) onRemove();
                close(std::nullopt);
            };
            auto* menu = new KUIKitColumnMenu({item});
            menu->setObjectName(QStringLiteral("groupMemberRemoveMenu"));
            return menu;
        },
        context, options);
}

bool GroupMemberRowList::isDesktop() const {
    return KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
}

// Rows outside the list have height 0 and headings 36. Other rows take 44 in the plain desktop
// list and 56 on phones and in pickers.
int GroupMemberRowList::rowHeight(int row) const {
    if (row < 0 || row >= m_model->rows().size()) return 0;
    if (m_model->rows().at(row).kind == GroupMemberRow::Kind::heading) return kHeadingHeight;
    return isDesktop() && !m_options.pickerSizes ? 44 : 56;
}

// In viewport coordinates, like the mouse positions in eventFilter(), so the result moves with
// scrolling.
QRect GroupMemberRowList::rowRect(int row) const {
    return m_view->visualRect(m_model->index(row));
}

// The right half of the row. QRect::right() is the last pixel inside, hence the + 1: a row 375
// wide starting at 0 gives a strip of 375 / 2 = 187 pixels, from 188 to 374. Painting and hit
// testing both use this rectangle.
QRect GroupMemberRowList::deleteActionRect(int row) const {
    const QRect rect = rowRect(row);
    const int width = rect.width() / 2;
    return QRect(rect.right() + 1 - width, rect.top(), width, rect.height());
}

void GroupMemberRowList::setRows(QList<GroupMemberRow> rows) {
    // The swiped row is kept as a number into the old rows, so it has to be closed before they are
    // replaced.
    m_swipedRow = -1;
    m_model->setRows(std::move(rows));
    fit();
}

void GroupMemberRowList::setCheckedUserIDs(QSet<QString> userIDs) {
    m_checked = std::move(userIDs);
    // Checks are not part of the model, so the view is not told of the change and must be asked to
    // paint.
    m_view->viewport()->update();
}

void GroupMemberRowList::fit() {
    if (!m_options.fitContent) return;
    int total = 0;
    // On a phone, one heading and three members give 36 + 3 * 56 = 204 pixels. An empty list gets
    // height 0.
    for (int row = 0; row < m_model->rowCount(); ++row) total += rowHeight(row);
    setFixedHeight(total);
}

void GroupMemberRowList::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_view->viewport()->update();
}

// Handles the left and right button on the viewport. Returning true keeps an event from the view;
// what is not consumed goes on to the base class.
bool GroupMemberRowList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view->viewport()) return KIMUIKitState::eventFilter(watched, event);
    const auto rowAt = [this](const QPoint& pos) {
        const QModelIndex index = m_view->indexAt(pos);
        return index.isValid() ? index.row() : -1;
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            m_pressPos = mouse->position().toPoint();
            // Kept until the release, which counts as a click only on the same row; -1 means the
            // press hit no row.
            m_pressRow = rowAt(m_pressPos);
            m_swiping = false;
            if (mouse->button() == Qt::RightButton && m_pressRow >= 0) {
                const GroupMemberRow& row = m_model->rows().at(m_pressRow);
                // The menu is offered for the same members that can be swiped, that is, those
                // marked as removable.
                if (row.kind == GroupMemberRow::Kind::member && row.swipeable) {
                    // The position is given in window coordinates, the form showRemoveMenu()
                    // takes.
                    Q_EMIT memberContextMenu(row.member.userID,
                                             m_view->viewport()->mapTo(window(), m_pressPos));
                }
                return true;
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Swiping needs the left button held on a row and exists only on phones; the desktop
            // has the context menu instead.
            if (!(mouse->buttons() & Qt::LeftButton) || m_pressRow < 0 || isDesktop()) break;
            if (!m_model->rows().at(m_pressRow).swipeable) break;
            const QPoint delta = mouse->position().toPoint() - m_pressPos;
            // The travel must be more than 12 pixels and mostly sideways: (20, 5) starts a swipe,
            // while (12, 0) and (20, 30) do not. Once started, the swipe goes on whatever the
            // later direction.
            if (!m_swiping && qAbs(delta.x()) > kSwipeStartGroupMemberRowList &&
                qAbs(delta.x()) > qAbs(delta.y())) {
                m_swiping = true;
            }
            if (m_swiping) return true;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return true;
            const QPoint pos = mouse->position().toPoint();
            if (m_swiping) {
                m_swiping = false;
                // Only where the finger ends counts: left of the press opens the row, anywhere
                // else closes whatever was open. One number holds the open row, so two can never
                // be open together.
                m_swipedRow = pos.x() < m_pressPos.x() ? m_pressRow : -1;
                m_view->viewport()->update();
                return true;
            }
            if (m_swipedRow >= 0) {
                // While a strip is open, the next tap only closes it or triggers the delete and
                // never counts as a click on a row. The number is cleared before the signal, so a
                // handler already finds the list closed.
                const int swiped = std::exchange(m_swipedRow, -1);
                m_view->viewport()->update();
                // Both press and release must lie on the strip, so sliding onto it or off it does
                // not remove anyone.
                if (deleteActionRect(swiped).contains(pos) &&
                    deleteActionRect(swiped).contains(m_pressPos)) {
                    Q_EMIT swipeAction(m_model->rows().at(swiped).member.userID);
                }
                return true;
            }
            const int row = rowAt(pos);
            // A press on one row released on another, or on empty ground, is no click.
            if (row < 0 || row != m_pressRow) return true;
            // A copy, because a handler of the first signal may replace the rows while this entry
            // is still needed. Headings match neither kind below and send nothing.
            const GroupMemberRow entry = m_model->rows().at(row);
            if (entry.kind == GroupMemberRow::Kind::action) Q_EMIT actionClicked(entry.actionID);
            if (entry.kind == GroupMemberRow::Kind::member)
                Q_EMIT memberClicked(entry.member.userID);
            return true;
        }
        default:
            break;
    }
    return KIMUIKitState::eventFilter(watched, event);
}
