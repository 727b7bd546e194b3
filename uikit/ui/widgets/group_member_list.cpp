/*
 * Shows a group's members as a sectioned list with optional ticking, swipe-to-remove and paging.
 * Members become tagged entries in buildEntries, rebuild hands them to the container, and the row
 * painter, the click handler and the swipe code look rows up by number in that same order. Mouse
 * input takes two paths: the event filter on the viewport sees it first and swallows swipes and
 * touches on the delete action, and taps it lets through come back through onItemClicked.
 * m_swipedRow ties painting and input together, so a change to it needs a viewport repaint.
 */
#include "ui/widgets/group_member_list.h"

#include "chat_client.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/optimize_utils.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/check_box_button.h"
#include "ui/widgets/contact_list.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QColor kOwnerFallback = QColor(0xFF, 0x98, 0x00);  // orange
constexpr QColor kAdminFallback = QColor(0x21, 0x96, 0xF3);  // blue
constexpr int kRowIndentGroupMemberList = 16;
constexpr int kGapGroupMemberList = 12;
constexpr int kDividerIndentGroupMemberList = 74;
// Horizontal travel in pixels that a drag must exceed before it counts as a swipe.
constexpr int kSwipeStartGroupMemberList = 12;

// Roles 400 and 300 are the two that get a mark in paintItem and the top section here. A missing
// role counts as 0 and so as an ordinary member.
bool isManager(const GroupMemberInfo& member) {
    const int role = member.role.value_or(0);
    return role == 400 || role == 300;
}

QColor themeOr(const std::optional<QColor>& slot, QColor fallback) {
    return slot.value_or(fallback);
}

}  // namespace

// Nested so that it can read the list's private state while painting. It stores nothing per row:
// swipe, tick and theme state are read from the owner on each call.
class GroupProfileMemberList::RowPainter : public AZListItemPainter {
public:
    explicit RowPainter(GroupProfileMemberList* owner) : m_owner(owner) {}

    int itemHeight(const ISuspensionBeanImpl&, int) const override {
        return m_owner->isDesktop() ? kDesktopRowHeight : kPhoneRowHeight;
    }

    void paintItem(QPainter* painter, const QRect& rect, const ISuspensionBeanImpl& entry,
                   int index, const QStyleOptionViewItem& option) const override {
        const GroupMemberInfo* member = entry.groupMember();
        if (!member) return;
        const KUITheme& theme = m_owner->m_theme;
        const bool desktop = m_owner->isDesktop();
        QRect row = rect;
        // The uncovered action takes the right half of the row and the row itself slides left by
        // the same width. For a row 360 wide starting at 0, the action covers 180 to 359, the row
        // is drawn from -180, and the clip 0 to 179 keeps the shifted content off the action.
        if (index == m_owner->m_swipedRow) {
            const QRect action = m_owner->deleteActionRect(index);
            painter->fillRect(action,
                              themeOr(theme.cautionColor, QColor::fromRgba(KUIColors::kCaution)));
            QFont font = painter->font();
            font.setPixelSize(KUITextScale::pixels(16));
            painter->setFont(font);
            painter->setPen(Qt::white);
            painter->drawText(action, Qt::AlignCenter, kDeleteText);
            row.translate(-action.width(), 0);
            painter->setClipRect(
                QRect(rect.left(), rect.top(), rect.width() - action.width(), rect.height()));
        }
        // Phone rows need their own white because the stack behind them is filled with the weak
        // background; desktop rows let the surface below show through.
        if (!desktop) painter->fillRect(row, Qt::white);
        // Pressed is tested before hovered, since a pressed row is usually hovered too and should
        // get the stronger tint (26/255, about 10%, against 10/255, about 4%).
        if (option.state & QStyle::State_Sunken) {
            painter->fillRect(row, QColor(0, 0, 0, 0x1A));
        } else if (option.state & QStyle::State_MouseOver) {
            painter->fillRect(row, QColor(0, 0, 0, 0x0A));
        }
        // x is a running left edge that each drawn part pushes to the right. On a phone without
        // check boxes the avatar starts at 16 and the name at 16 + 36 + 12 = 64; on a desktop the
        // name starts at 58.
        int x = row.left() + kRowIndentGroupMemberList;
        const int centerY = row.center().y();
        if (m_owner->m_options.canSelectMember) {
            CheckBoxButton::paint(painter,
                                  QRectF(x, centerY - CheckBoxButton::kSide / 2.0,
                                         CheckBoxButton::kSide, CheckBoxButton::kSide),
                                  m_owner->isChosen(member->userID), false, theme);
            x += CheckBoxButton::kSide + kGapGroupMemberList;
        }
        const int side = desktop ? 30 : 36;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_owner->m_avatars->paint(*painter, QRectF(x, centerY - side / 2.0, side, side),
                                  member->faceUrl.value_or(QString()), 1, std::nullopt, theme);
        painter->restore();
        x += side + kGapGroupMemberList;

        QFont font = painter->font();
        font.setPixelSize(KUITextScale::pixels(desktop ? 14 : 16));
        painter->setFont(font);
        painter->setPen(QColor(0, 0, 0, 222));
        const QString name = groupMemberShowName(*member);
        const int role = member->role.value_or(0);
        QString mark;
        QColor markColor;
        if (role == 400) {
            mark = QStringLiteral("群主");
            markColor = themeOr(theme.ownerColor, kOwnerFallback);
        } else if (role == 300) {
            mark = QStringLiteral("管理员");
            markColor = themeOr(theme.adminColor, kAdminFallback);
        }
        QFont markFont = font;
        markFont.setPixelSize(KUITextScale::pixels(12));
        // The extra 12 pixels leave 6 on either side of the centred mark text. Without a mark the
        // width is 0.
        const int markWidth =
            mark.isEmpty() ? 0 : QFontMetrics(markFont).horizontalAdvance(mark) + 12;
        // Room for the name after reserving the mark, an 8 pixel gap and the right margin. With
        // right() at 359, x at 64 and a mark 36 wide this is 359 - 16 - 64 - 36 - 8 = 235. The
        // floor of 0 keeps a very narrow row from giving a negative width.
        const int nameRoom = qMax(0, row.right() - kRowIndentGroupMemberList - x - markWidth - 8);
        const QString shown = painter->fontMetrics().elidedText(name, Qt::ElideRight, nameRoom);
        painter->drawText(QRect(x, row.top(), nameRoom, row.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (!mark.isEmpty()) {
            // The mark follows the elided text, not the reserved room, so it sits right behind a
            // short name. This must be measured while the painter still has the name's font,
            // before markFont is set.
            const int markX = x + painter->fontMetrics().horizontalAdvance(shown) + 8;
            const QRectF frame(markX, centerY - 10, markWidth, 20);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(markColor, 1));
            painter->setBrush(Qt::NoBrush);
            // The half pixel inset puts the 1 pixel pen on whole pixels, which keeps the straight
            // edges of the frame sharp.
            painter->drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter->setFont(markFont);
            painter->drawText(frame, Qt::AlignCenter, mark);
            painter->restore();
        }
        painter->fillRect(
            QRect(row.left() + kDividerIndentGroupMemberList, row.bottom(),
                  row.width() - kDividerIndentGroupMemberList, 1),
            themeOr(theme.weakDividerColor, QColor::fromRgba(KUIColors::kWeakDivider)));
        // Drops the clip set for a swiped row, which would otherwise carry over to whatever is
        // drawn next with this painter.
        painter->setClipping(false);
    }

private:
    GroupProfileMemberList* m_owner;
};

// The row painter is made before the container that receives its raw pointer, and rebuild comes
// last because it uses the container, the stack and the empty label.
GroupProfileMemberList::GroupProfileMemberList(QList<GroupMemberInfo> memberList,
                                               std::function<void()> onLoadMore, Options options,
                                               QWidget* parent)
    : KIMUIKitState(parent),
      m_memberList(std::move(memberList)),
      m_onLoadMore(std::move(onLoadMore)),
      m_options(std::move(options)),
      m_theme(currentTheme()),
      m_rowPainter(std::make_unique<RowPainter>(this)),
      m_avatars(new ListAvatarPainter(this)),
      m_stack(new QStackedWidget(this)),
      m_empty(new QLabel(kEmptyText, m_stack)),
      m_container(nullptr) {
    setObjectName(QStringLiteral("groupProfileMemberList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The list takes ownership through the Qt parent. The stored pointer is cleared so that
    // m_options does not keep an address that could dangle once the widget is deleted.
    QWidget* top = m_options.customTopArea ? m_options.customTopArea : new QWidget;
    m_options.customTopArea = nullptr;
    top->setParent(this);
    column->addWidget(top);
    column->addWidget(m_stack, 1);

    m_empty->setObjectName(QStringLiteral("groupMemberListEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);

    // Guards the callbacks given away below: they test it before touching members, so a call that
    // comes after the list is gone does nothing.
    const QPointer<GroupProfileMemberList> self(this);
    m_container = new AZListViewContainer(
        m_rowPainter.get(), true,
        [self](const ISuspensionBeanImpl& entry, int) {
            if (!self) return AZSectionHeader{};
            const QString text =
                entry.tag == ISuspensionBeanImpl::kTopTag ? kManagersHeader : entry.tag;
            const QColor fill =
                themeOr(self->m_theme.weakBackgroundColor, QColor::fromRgba(KUIColors::kGreyFill));
            const QColor ink =
                themeOr(self->m_theme.weakTextColor, QColor::fromRgba(KUIColors::kWeakText));
            AZSectionHeader header;
            header.height = AZListViewContainer::kSectionHeaderHeight;
            // Text and colours are captured by value, so painting a header does not reach back
            // into the list.
            header.paint = [text, fill, ink](QPainter* painter, const QRect& rect) {
                painter->fillRect(rect, fill);
                QFont font = painter->font();
                font.setPixelSize(KUITextScale::pixels(14));
                painter->setFont(font);
                painter->setPen(ink);
                painter->drawText(rect.adjusted(kRowIndentGroupMemberList, 0, 0, 0),
                                  Qt::AlignVCenter | Qt::AlignLeft, text);
            };
            return header;
        },
        m_stack);
    m_stack->addWidget(m_container);
    connect(m_container, &AZListViewContainer::itemClicked, this,
            &GroupProfileMemberList::onItemClicked);
    // Avatars arrive after their row was painted, so each arrival repaints the visible rows. The
    // empty qOverload picks the update() without arguments from its overloads.
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_container->view()->viewport(),
            qOverload<>(&QWidget::update));
    // A scroll area's mouse events go to its viewport, so a filter on the container or the view
    // would miss them.
    m_container->view()->viewport()->installEventFilter(this);

    m_scrollCheck = OptimizeUtils::throttle<int>(
        [self](int value) {
            if (self) self->onScrolled(value);
        },
        kThrottleMs);
    connect(m_container->view()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { m_scrollCheck(value); });
    rebuild();
}

// The container holds a raw pointer to m_rowPainter. Left to Qt's child cleanup it would be
// deleted in the base destructor, after the unique_ptr has already freed the painter, so it goes
// first. The null pointer then makes eventFilter pass events straight on.
GroupProfileMemberList::~GroupProfileMemberList() {
    delete m_container;
    m_container = nullptr;
}

bool GroupProfileMemberList::isDesktop() const {
    return KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
}

// An absent group type gives false, and the match is exact, including case.
bool GroupProfileMemberList::groupTypeAllowsAtAll(const std::optional<QString>& groupType) {
    static const QStringList kTypes = {QStringLiteral("Work"), QStringLiteral("Public"),
                                       QStringLiteral("Meeting")};
    return groupType && kTypes.contains(*groupType);
}

// Works in two passes because letters are generated for ordinary members only, in one batch. The
// second pass walks the same order and uses next to pair them up: for owner, B, admin, D the names
// are [B, D], so B takes letters[0] and D takes letters[1]. A missing letter falls back to the
// other tag.
QList<ISuspensionBeanImpl> GroupProfileMemberList::buildEntries(
    const QList<GroupMemberInfo>& members, bool canAtAll, const std::optional<QString>& groupType) {
    QStringList names;
    QList<int> others;
    for (int i = 0; i < members.size(); ++i) {
        if (isManager(members[i])) continue;
        names.append(groupMemberShowName(members[i]));
        others.append(i);
    }
    const QStringList letters = ContactList::generatePinyinTags(names);
    QList<ISuspensionBeanImpl> entries;
    entries.reserve(members.size() + 1);
    int next = 0;
    for (int i = 0; i < members.size(); ++i) {
        ISuspensionBeanImpl entry;
        entry.data = members[i];
        if (isManager(members[i])) {
            entry.tag = ISuspensionBeanImpl::kTopTag;
        } else {
            entry.tag = next < letters.size() ? letters[next] : ISuspensionBeanImpl::kOtherTag;
            ++next;
        }
        entries.append(std::move(entry));
    }
    ContactList::sortEntries(entries);
    // Added after sorting, so this row stays in front whatever order the tags sort into.
    if (canAtAll && groupTypeAllowsAtAll(groupType)) {
        GroupMemberInfo everyone;
        everyone.userID = ChatClient::kAtAllUserID;
        everyone.nickName = kAtAllName;
        ISuspensionBeanImpl entry;
        entry.tag = QString();
        entry.data = everyone;
        entries.prepend(std::move(entry));
    }
    return entries;
}

void GroupProfileMemberList::setMemberList(QList<GroupMemberInfo> memberList) {
    m_memberList = std::move(memberList);
    rebuild();
}

// Row numbers change with the entries, so an open swipe is closed first; otherwise the delete
// action would show on, and remove, whichever member moved into that row.
void GroupProfileMemberList::rebuild() {
    m_swipedRow = -1;
    m_entries = buildEntries(m_memberList, m_options.canAtAll, m_options.groupType);
    m_container->setEntries(m_entries);
    // The entries decide, not the members: with the everyone row on offer, an empty member list
    // still shows the list. The cast gives both branches a common pointer type.
    m_stack->setCurrentWidget(m_entries.isEmpty() ? static_cast<QWidget*>(m_empty) : m_container);
    kuiBuild(KUIKitBuildValue{m_theme});
}

// Runs for theme changes and at the end of each rebuild. The theme is stored first because the row
// painter and the section headers read m_theme when they draw.
void GroupProfileMemberList::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    const bool desktop = isDesktop();
    // Desktop: inset and on the surface under it; phones: on the weak background.
    m_container->setContentsMargins(desktop ? 16 : 0, 0, desktop ? 16 : 0, 0);
    m_stack->setAutoFillBackground(!desktop);
    QPalette palette = m_stack->palette();
    palette.setColor(QPalette::Window,
                     themeOr(m_theme.weakBackgroundColor, QColor::fromRgba(KUIColors::kGreyFill)));
    m_stack->setPalette(palette);
    m_container->view()->viewport()->update();
}

// Members are matched by userID alone, so a choice survives new member records with a changed name
// or role.
bool GroupProfileMemberList::isChosen(const QString& userID) const {
    return std::any_of(m_selectedMembers.begin(), m_selectedMembers.end(),
                       [&userID](const GroupMemberInfo& m) { return m.userID == userID; });
}

// The limit applies to adding only. With a limit of 3 and 3 chosen, a fourth member is refused
// with false, while unticking one of the three still works and returns true. A limit of 0 allows
// no choice at all.
bool GroupProfileMemberList::toggle(const GroupMemberInfo& member) {
    if (isChosen(member.userID)) {
        m_selectedMembers.erase(std::remove_if(m_selectedMembers.begin(), m_selectedMembers.end(),
                                               [&member](const GroupMemberInfo& m) {
                                                   return m.userID == member.userID;
                                               }),
                                m_selectedMembers.end());
        return true;
    }
    if (m_options.maxSelectNum && m_selectedMembers.size() >= *m_options.maxSelectNum) {
        return false;
    }
    m_selectedMembers.append(member);
    return true;
}

void GroupProfileMemberList::chosenChanged() {
    if (m_options.onSelectedMemberChange) m_options.onSelectedMemberChange(m_selectedMembers);
    m_container->view()->viewport()->update();
}

void GroupProfileMemberList::toggleFromCheckBox(const GroupMemberInfo& member) {
    if (toggle(member)) chosenChanged();
}

void GroupProfileMemberList::onItemClicked(int index, QPoint pos) {
    if (index < 0 || index >= m_entries.size()) return;
    const GroupMemberInfo* entryMember = m_entries[index].groupMember();
    if (!entryMember) return;
    // Copied because the tap callback below may replace the entries, for example through
    // setMemberList, which would leave entryMember dangling before toggle uses it.
    const GroupMemberInfo member = *entryMember;
    if (m_swipedRow >= 0) {
        // A tap anywhere closes an uncovered action first.
        m_swipedRow = -1;
        m_container->view()->viewport()->update();
        return;
    }
    if (m_options.canSelectMember) {
        // The position is taken relative to the row's corner. The hit area spans the full row
        // height and reaches 4 pixels past the box on both sides, so it begins at x = 12.
        const QRect box(kRowIndentGroupMemberList, 0, CheckBoxButton::kSide,
                        m_rowPainter->itemHeight(m_entries[index], index));
        if (box.adjusted(-4, 0, 4, 0).contains(pos)) {
            // The check box itself: no row tap.
            toggleFromCheckBox(member);
            return;
        }
    }
    // A tap beside the check box does both: it reports the tap first, then toggles the member if
    // selection is on.
    if (m_options.onTapMemberItem) m_options.onTapMemberItem(member, std::nullopt);
    if (!m_options.canSelectMember) return;
    if (toggle(member)) chosenChanged();
}

// Only ordinary members on non-desktop layouts qualify, and a missing role counts as the ordinary
// 200. The everyone row is not a real member, so its ID is excluded whatever its role.
bool GroupProfileMemberList::canSwipe(int row) const {
    if (!m_options.canSlideDelete || isDesktop() || row < 0 || row >= m_entries.size()) {
        return false;
    }
    const GroupMemberInfo* member = m_entries[row].groupMember();
    return member && member->userID != ChatClient::kAtAllUserID &&
           member->role.value_or(200) == 200;
}

// right() is left + width - 1, hence the + 1 that makes the action end flush with the row. A row
// 361 wide from 0 gives a width of 180 and a left edge of 181, covering 181 to 360.
QRect GroupProfileMemberList::deleteActionRect(int row) const {
    const QRect item = m_container->itemRect(row);
    const int width = item.width() / 2;
    return QRect(item.right() + 1 - width, item.top(), width, item.height());
}

// One gesture spans three events: the press records where it began, the move decides whether it is
// a swipe, and the release acts on it. Returning true keeps the event from the view.
bool GroupProfileMemberList::eventFilter(QObject* watched, QEvent* event) {
    if (!m_container || watched != m_container->view()->viewport()) {
        return KIMUIKitState::eventFilter(watched, event);
    }
    auto* viewport = m_container->view()->viewport();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            m_pressPos = mouse->position().toPoint();
            const QModelIndex index = m_container->view()->indexAt(m_pressPos);
            m_pressRow = index.isValid() ? index.row() : -1;
            m_swiping = false;
            if (m_swipedRow >= 0) {
                // Swallowed so that the view does not take it as a tap on the row, which would
                // close the action before the release can trigger it.
                if (deleteActionRect(m_swipedRow).contains(m_pressPos)) return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton) || !canSwipe(m_pressRow)) break;
            const QPoint delta = mouse->position().toPoint() - m_pressPos;
            // Sideways movement must pass the threshold and outweigh the vertical part: (-13, 5)
            // starts a swipe, (-12, 0) does not yet, and (20, 25) stays with the view. Once
            // started, the swipe holds until release.
            if (!m_swiping && qAbs(delta.x()) > kSwipeStartGroupMemberList &&
                qAbs(delta.x()) > qAbs(delta.y())) {
                m_swiping = true;
            }
            if (m_swiping) return true;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = mouse->position().toPoint();
            // Both press and release must lie on the action, so sliding on or off it removes
            // nobody. The ID is copied and the row closed before the callback, which may rebuild
            // the entries.
            if (m_swipedRow >= 0 && deleteActionRect(m_swipedRow).contains(pos) &&
                deleteActionRect(m_swipedRow).contains(m_pressPos)) {
                const GroupMemberInfo* member = m_entries[m_swipedRow].groupMember();
                const QString userID = member ? member->userID : QString();
                m_swipedRow = -1;
                viewport->update();
                if (m_options.removeMember && !userID.isEmpty()) m_options.removeMember(userID);
                return true;
            }
            if (m_swiping) {
                m_swiping = false;
                const int dx = pos.x() - m_pressPos.x();
                // Only the final direction counts: ending left of the press uncovers the pressed
                // row, replacing another open one, while ending level or to the right closes it.
                m_swipedRow = dx < 0 ? m_pressRow : -1;
                viewport->update();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return KIMUIKitState::eventFilter(watched, event);
}

void GroupProfileMemberList::onScrolled(int value) {
    const int maximum = m_container->view()->verticalScrollBar()->maximum();
    // A maximum of 0 means everything fits, and it would also be the divisor below.
    if (maximum <= 0) return;
    // With a maximum of 1000 this fires from 900 on. Nothing records an earlier request, so
    // further scrolling near the end calls again and the receiver has to cope with repeats.
    if (double(value) / double(maximum) >= kLoadMoreRatio && m_onLoadMore) m_onLoadMore();
}
