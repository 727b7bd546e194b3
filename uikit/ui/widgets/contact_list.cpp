/*
 * Shows friends sorted under letter sections, with optional fixed rows on top and optional
 * multiple selection. A new friend list goes through processContactList(), which has the tags
 * worked out on a worker thread, sorts the entries and calls rebuild() to hand them to the
 * sectioned container. RowPainter then draws the rows from the list's current theme, options and
 * selection, so a change in those needs a repaint and no rebuild. m_generation ties an answer from
 * the worker to the friend list it was made for. Taps come back through onItemClicked(), which
 * runs a callback or changes the selection.
 */
#include "ui/widgets/contact_list.h"

#include "business_logic/kui_friendship_view_model.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "theme/kui_fonts.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/check_box_button.h"
#include "ui/widgets/list_avatar_painter.h"
#include "ui/widgets/tinted_svg.h"

#include <QHash>
#include <QListView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kRowIndentContactList = 16;
constexpr int kGapContactList = 12;
constexpr QRgb kTopArrowColor = 0xFFBBBBBB;
constexpr QRgb kTopLineColor = 0xFFDBDBDB;

bool isDarkColours(const KUITheme& theme) {
    // A theme counts as dark when its app bar text is white. rgb() drops the alpha, so a half
    // transparent white counts too, and a theme without that colour counts as light.
    return theme.appbarTextColor && theme.appbarTextColor->rgb() == QColor(Qt::white).rgb();
}

QFont nameFont(int pixelSize) {
    QFont font;
    font.setFamilies(KUIFonts::withColourEmoji(
        {QStringLiteral("NotoSansCJKsc"), QStringLiteral("Noto Sans CJK SC")}));
    font.setPixelSize(KUITextScale::pixels(pixelSize));
    font.setWeight(QFont::Normal);
    return font;
}

// Sections run top rows, letters, then the rest. The rank is needed because comparing the tag
// strings alone would not ensure that order.
int tagRank(const QString& tag) {
    if (tag == ISuspensionBeanImpl::kTopTag) return 0;
    if (tag == ISuspensionBeanImpl::kOtherTag) return 2;
    return 1;
}

}  // namespace

// The rows of the list: friends and the default top rows are painted; a top entry the host
// builds itself becomes a widget.
class ContactList::RowPainter : public AZListItemPainter {
public:
    explicit RowPainter(ContactList* owner) : m_owner(owner) {}

    // The host's rows of the current build, by entry index (the list owns them).
    QHash<int, QPointer<QWidget>> hostRows;

    int itemHeight(const ISuspensionBeanImpl& entry, int index) const override {
        if (entry.topItem()) {
            if (const QPointer<QWidget> host = hostRows.value(index)) {
                // The minimum size counts as well, since a host widget may set one without giving
                // a useful size hint. A host widget deleted meanwhile leaves a null QPointer, and
                // the row falls back to the default height.
                return host->sizeHint().expandedTo(host->minimumSize()).height();
            }
        }
        return m_owner->isDesktop() ? kDesktopRowHeight : kPhoneRowHeight;
    }

    QWidget* itemWidget(const ISuspensionBeanImpl& entry, int index,
                        QWidget* parent) const override {
        // Friends are painted, and so is a top row whose builder gave no widget: the lookup then
        // yields nullptr.
        if (!entry.topItem()) return nullptr;
        // This hands out the widget stored by rebuild() and creates none, so fresh host rows come
        // from another rebuild() and not from asking again.
        QWidget* host = hostRows.value(index);
        if (host && parent) host->setParent(parent);
        return host;
    }

    void paintItem(QPainter* painter, const QRect& rect, const ISuspensionBeanImpl& entry,
                   int index, const QStyleOptionViewItem&) const override {
        if (const FriendInfo* info = entry.friendInfo()) {
            paintFriend(painter, rect, *info, index);
        } else if (const TopListItem* item = entry.topItem()) {
            paintTop(painter, rect, *item, index);
        }
    }

private:
    // The row's ink: hover and press shades fading over 200 ms, a splash from the press.
    void paintInk(QPainter* painter, const QRect& rect, int index) const {
        if (AZListViewContainer* list = m_owner->listContainer())
            list->paintInk(painter, rect, index);
    }

    void paintFriend(QPainter* painter, const QRect& rect, const FriendInfo& info,
                     int index) const {
        const KUITheme& theme = m_owner->m_theme;
        const ContactListOptions& options = m_owner->m_options;
        const bool desktop = m_owner->isDesktop();
        // The profile's ID is preferred and the friend's own ID is the fallback. This ID serves
        // the highlight of the chosen row; the check box and the online status go by info.userID.
        const QString profileID =
            info.userProfile.userID.isEmpty() ? info.userID : info.userProfile.userID;
        // On the desktop a row that is not chosen, with no background colour in the options, is
        // left unfilled and shows what lies behind it. On phones it is filled white.
        if (desktop) {
            if (options.selectedUserID && *options.selectedUserID == profileID) {
                painter->fillRect(rect, theme.conversationItemChooseBgColor.value_or(
                                            QColor::fromRgba(KUIColors::kChosenBackground)));
            } else if (options.backgroundColor) {
                painter->fillRect(rect, *options.backgroundColor);
            }
        } else {
            painter->fillRect(rect, Qt::white);
        }
        // The ink goes over the background just filled and under the avatar and name painted next.
        paintInk(painter, rect, index);

        int x = rect.left() + kRowIndentContactList;
        const int centerY = rect.center().y();
        if (options.canSelectMember) {
            CheckBoxButton::paint(painter,
                                  QRectF(x, centerY - CheckBoxButton::kSide / 2.0,
                                         CheckBoxButton::kSide, CheckBoxButton::kSide),
                                  m_owner->isSelected(info.userID), false, theme);
            // Every later element starts from x, so the check box moves the avatar and the name
            // right by 22 + 12 = 34 px.
            x += CheckBoxButton::kSide + kGapContactList;
        }
        const int side = desktop ? 30 : 40;
        const QRectF avatar(x, centerY - side / 2.0, side, side);
        std::optional<UserStatus> status;
        if (options.isShowOnlineStatus) status = m_owner->statusOf(info.userID);
        // Saved and restored so that antialiasing, and whatever else the avatar painter sets, does
        // not carry over to the name and the divider.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_owner->m_avatars->paint(*painter, avatar, info.userProfile.faceUrl.value_or(QString()), 1,
                                  status, theme);
        painter->restore();
        x += side + kGapContactList;

        painter->setFont(nameFont(desktop ? 15 : 19));
        painter->setPen(isDarkColours(theme) ? QColor(Qt::white) : QColor(Qt::black));
        // The index bar lies over the rows' right edge, so the name stops before it. On a 375 px
        // phone row at x 0, right is 374 - 16 - 30 = 328 with the bar shown. Without a check box
        // the name starts at 16 + 40 + 12 = 68, which leaves it 260 px.
        const int right = rect.right() - kRowIndentContactList -
                          (m_owner->listContainer() && m_owner->listContainer()->isIndexBarShown()
                               ? AZListViewContainer::kIndexBarWidth
                               : 0);
        // A row too narrow for the fixed parts gives a width of 0 and not a negative one.
        const QRect nameRect(x, rect.top(), qMax(0, right - x), rect.height());
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(friendShowName(info), Qt::ElideRight,
                                                            nameRect.width()));
        // QRect's bottom() is the last pixel line inside the row, so the divider takes up one
        // pixel of the row and does not spill into the next.
        painter->fillRect(
            QRect(rect.left(), rect.bottom(), rect.width(), 1),
            theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider)));
    }

    void paintTop(QPainter* painter, const QRect& rect, const TopListItem& item, int index) const {
        const KUITheme& theme = m_owner->m_theme;
        const bool desktop = m_owner->isDesktop();
        const bool dark = isDarkColours(theme);
        // Unlike a friend's row, a top row fills no background of its own before the ink.
        paintInk(painter, rect, index);
        const int side = desktop ? 30 : 40;
        int x = rect.left() + kRowIndentContactList;
        const QRect iconBox(x, rect.center().y() - side / 2 + 1, side, side);
        item.icon.paint(painter, iconBox);
        x += side + kGapContactList;
        const int arrowSide = 16;
        const QRect arrow(rect.right() - kRowIndentContactList - arrowSide,
                          rect.center().y() - arrowSide / 2 + 1, arrowSide, arrowSide);
        // The arrow is asked for at the device's pixel ratio, so that it stays sharp on high
        // density screens.
        painter->drawPixmap(arrow, kuiTintedSvg(QStringLiteral(":/images/popup/chevron_right.svg"),
                                                arrow.size(), QColor::fromRgba(kTopArrowColor),
                                                painter->device()->devicePixelRatioF()));
        painter->setFont(nameFont(desktop ? 15 : 19));
        painter->setPen(dark ? QColor(Qt::white) : QColor::fromRgba(KUIColors::kTitleInk));
        // The name ends 8 px before the arrow, and its width does not go below 0 on a narrow row.
        const QRect nameRect(x, rect.top(), qMax(0, arrow.left() - 8 - x), rect.height());
        painter->drawText(
            nameRect, Qt::AlignVCenter | Qt::AlignLeft,
            painter->fontMetrics().elidedText(item.name, Qt::ElideRight, nameRect.width()));
        painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1),
                          dark ? QColor(255, 255, 255, 31) : QColor::fromRgba(kTopLineColor));
    }

    ContactList* m_owner;
};

ContactList::ContactList(QList<FriendInfo> friendList, ContactListOptions options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(std::move(options)),
      m_friendship(serviceLocator.get<KUIFriendShipViewModel>()),
      m_theme(currentTheme()),
      m_rowPainter(std::make_unique<RowPainter>(this)),
      m_avatars(new ListAvatarPainter(this)),
      m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("contactList"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The container keeps the bare pointer to the row painter, which is why m_rowPainter is
    // created first, in the initialiser list.
    m_container = new AZListViewContainer(m_rowPainter.get(), true, {}, this);
    m_layout->addWidget(m_container, 1);
    connect(m_container, &AZListViewContainer::itemClicked, this, &ContactList::onItemClicked);
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_container->view()->viewport(),
            qOverload<>(&QWidget::update));
    // Without the view model the list still works: nothing triggers status repaints, and
    // statusOf() reports status type 0.
    if (m_friendship) {
        connect(m_friendship, &KUIFriendShipViewModel::userStatusListChanged, this, [this]() {
            if (m_options.isShowOnlineStatus) m_container->view()->viewport()->update();
        });
    }
    // Comes last because an empty friend list reaches rebuild() before this constructor returns,
    // and rebuild() uses the container and the layout.
    setFriendList(std::move(friendList));
}

// Members are destroyed before the base class deletes child widgets. Left to its parent, the
// container would outlive the row painter it points to.
ContactList::~ContactList() {
    // The rows' painter goes with the list, after the view that uses it.
    delete m_container;
    m_container = nullptr;
}

bool ContactList::isDesktop() const {
    return KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
}

void ContactList::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    // A repaint is enough, since the row painter reads m_theme afresh whenever it draws.
    if (m_container) m_container->view()->viewport()->update();
}

void ContactList::setFriendList(QList<FriendInfo> friendList) {
    m_friendList = std::move(friendList);
    // Raising the number makes any answer still under way stale: if list A starts as 1 and list B
    // as 2, A resumes with 1, finds 2 and stops. Until B's tags arrive, the view goes on showing
    // the previous entries.
    const quint64 generation = ++m_generation;
    m_processing = true;
    processContactList(m_friendList, generation);
}

void ContactList::setSelectedUserID(std::optional<QString> userID) {
    m_options.selectedUserID = std::move(userID);
    if (m_container) m_container->view()->viewport()->update();
}

// The parameters are taken by value because the coroutine goes on after its caller has returned,
// when references could dangle.
QCoro::Task<> ContactList::processContactList(QList<FriendInfo> friendList, quint64 generation) {
    // Needed after the co_await: `this` may be gone by then, so `self` is tested before any member
    // is read.
    const QPointer<ContactList> self(this);
    // With nothing to tag there is no wait, so the list is cleared and rebuilt within the call.
    if (friendList.isEmpty()) {
        m_sortedEntries.clear();
        m_processing = false;
        rebuild();
        co_return;
    }
    QStringList names;
    names.reserve(friendList.size());
    for (const FriendInfo& info : friendList) names.append(friendShowName(info));
    // Only the copied names go to the worker, only the tags come back.
    const QStringList tags = co_await QtConcurrent::run(&ContactList::generatePinyinTags, names);
    // A list closed meanwhile, or a newer friend list, drops this answer.
    if (!self || generation != m_generation) co_return;
    QList<ISuspensionBeanImpl> entries;
    entries.reserve(friendList.size());
    for (int i = 0; i < friendList.size(); ++i) {
        ISuspensionBeanImpl entry;
        entry.tag = i < tags.size() ? tags[i] : ISuspensionBeanImpl::kOtherTag;
        entry.data = friendList[i];
        entries.append(std::move(entry));
    }
    sortEntries(entries);
    m_sortedEntries = std::move(entries);
    m_processing = false;
    rebuild();
}

void ContactList::sortEntries(QList<ISuspensionBeanImpl>& entries) {
    // The stable sort keeps friends with the same tag in the order they were given. Friends tagged
    // B, other, A, B come out as A, first B, second B, other.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ISuspensionBeanImpl& a, const ISuspensionBeanImpl& b) {
                         const int ra = tagRank(a.tag);
                         const int rb = tagRank(b.tag);
                         if (ra != rb) return ra < rb;
                         // Tags are compared just among letters. Two top or two other entries
                         // count as equal, which keeps their order and gives the sort a consistent
                         // comparison.
                         return ra == 1 && a.tag < b.tag;
                     });
}

// Runs on a worker thread, so it works on the given names alone and touches no state of the list.
// The result has one tag per name, in the same order, which processContactList() relies on to
// match tags to friends by index.
QStringList ContactList::generatePinyinTags(const QStringList& names) {
    UErrorCode status = U_ZERO_ERROR;
    // Traditional characters become simplified ones first, then every Han character its
    // toneless pinyin; other characters stay as they are.
    std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8("Hant-Hans; Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
    // Without a transliterator the names are tagged by their own first character: names in Latin
    // letters keep their section, Chinese ones fall under the other tag.
    if (U_FAILURE(status)) transliterator.reset();
    QStringList tags;
    tags.reserve(names.size());
    for (const QString& name : names) {
        QString spelled = name;
        if (transliterator && !name.isEmpty()) {
            // The text is passed with its length and copied into the ICU string, so
            // transliterating in place leaves the caller's name untouched.
            icu::UnicodeString text(reinterpret_cast<const UChar*>(name.utf16()),
                                    int32_t(name.size()));
            transliterator->transliterate(text);
            spelled = QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
        }
        // For example, 中文 is spelled "zhong wen" and gets Z. An empty name gives a null character,
        // which like a digit or a symbol lies outside A to Z and gets the other tag.
        const QChar first = spelled.isEmpty() ? QChar() : spelled.at(0).toUpper();
        tags.append(first >= QLatin1Char('A') && first <= QLatin1Char('Z')
                        ? QString(first)
                        : ISuspensionBeanImpl::kOtherTag);
    }
    return tags;
}

void ContactList::rebuild() {
    QList<ISuspensionBeanImpl> entries;
    entries.reserve(m_options.topItems.size() + m_sortedEntries.size());
    for (const TopListItem& item : m_options.topItems) {
        ISuspensionBeanImpl entry;
        entry.tag = ISuspensionBeanImpl::kTopTag;
        entry.data = item;
        entries.append(std::move(entry));
    }
    entries.append(m_sortedEntries);

    // The host's own top rows, built afresh for this build (the list drops the old ones).
    m_rowPainter->hostRows.clear();
    if (m_options.topItemBuilder) {
        for (int i = 0; i < m_options.topItems.size(); ++i) {
            if (QWidget* host = m_options.topItemBuilder(m_options.topItems[i])) {
                // Top items come first among the entries, so i is also the row index under which
                // the row painter looks the widget up.
                m_rowPainter->hostRows.insert(i, host);
            }
        }
    }
    // Row heights and row widgets are looked up in hostRows, so it must be filled before the
    // container takes the entries.
    m_container->setEntries(std::move(entries));

    // Judged by the friends alone: with top rows but no friends, the empty view still appears
    // below them.
    const bool empty = m_friendList.isEmpty();
    if (empty) {
        // The top rows at their own height, the empty view filling the rest.
        m_container->setFixedHeight(m_container->contentHeight());
        m_layout->setStretchFactor(m_container, 0);
        // The empty view is built the first time it is needed and then just hidden and shown. If
        // the host gives none, a plain widget takes its place, so that the free space below the
        // top rows stays filled.
        if (!m_emptyView) {
            m_emptyView = m_options.emptyViewBuilder ? m_options.emptyViewBuilder() : nullptr;
            if (!m_emptyView) m_emptyView = new QWidget;
            m_emptyView->setObjectName(m_emptyView->objectName().isEmpty()
                                           ? QStringLiteral("contactListEmptyView")
                                           : m_emptyView->objectName());
            m_emptyView->setParent(this);
            m_layout->addWidget(m_emptyView, 1);
        }
        m_emptyView->show();
    } else {
        // setFixedHeight() set both limits, so both must be lifted, or the list would keep the
        // height of its top rows.
        m_container->setMinimumHeight(0);
        m_container->setMaximumHeight(QWIDGETSIZE_MAX);
        m_layout->setStretchFactor(m_container, 1);
        if (m_emptyView) m_emptyView->hide();
    }
    // Sent last, when the container and the layout already match the new entries.
    Q_EMIT sortedEntriesChanged();
}

bool ContactList::isSelected(const QString& userID) const {
    // Compared by ID, so a pick still counts after a new friend list brings other objects for the
    // same people.
    return std::any_of(m_selectedFriends.begin(), m_selectedFriends.end(),
                       [&userID](const FriendInfo& f) { return f.userID == userID; });
}

bool ContactList::selectedMemberIsOverFlow() const {
    // True as soon as the limit is reached: with a limit of 3, three picks are enough. Without a
    // limit it stays false.
    return m_options.maxSelectNum && m_selectedFriends.size() >= *m_options.maxSelectNum;
}

std::optional<UserStatus> ContactList::statusOf(const QString& userID) const {
    if (m_friendship) {
        for (const UserStatus& status : m_friendship->userStatusList()) {
            if (status.userID == userID) return status;
        }
    }
    // A friend missing from the status list gets a status of type 0 instead of an empty optional,
    // so the avatar painter receives a status whenever online status is switched on.
    UserStatus none;
    none.userID = userID;
    none.statusType = 0;
    return none;
}

void ContactList::toggle(const FriendInfo& info) {
    // The check box's change and a tap on the row come to the same: a picked friend is dropped;
    // otherwise, over the limit, the friend alone is picked, else added.
    if (isSelected(info.userID)) {
        m_selectedFriends.erase(
            std::remove_if(m_selectedFriends.begin(), m_selectedFriends.end(),
                           [&info](const FriendInfo& f) { return f.userID == info.userID; }),
            m_selectedFriends.end());
    } else if (selectedMemberIsOverFlow()) {
        // With a limit of 2 and a and b picked, a tap on c leaves c alone, while a tap on b leaves
        // a. A limit of 1 thus works like a radio button.
        m_selectedFriends = {info};
    } else {
        m_selectedFriends.append(info);
    }
    // The host is told after the change and gets the complete new selection, also when that is
    // empty.
    if (m_options.onSelectedMemberChange) m_options.onSelectedMemberChange(m_selectedFriends);
    m_container->view()->viewport()->update();
}

void ContactList::onItemClicked(int index, QPoint) {
    const ISuspensionBeanImpl& entry = m_container->model()->entryAt(index);
    if (const TopListItem* item = entry.topItem()) {
        // Copied before the call, because the handler may give the list new data and so replace
        // the entry that `item` points into.
        const auto onTap = item->onTap;
        if (onTap) onTap();
        return;
    }
    const FriendInfo* info = entry.friendInfo();
    if (!info) return;
    if (!m_options.canSelectMember) {
        // Copied for the same reason: `info` points into the model, which the host's callback may
        // change.
        const FriendInfo tapped = *info;
        if (m_options.onTapMemberItem) m_options.onTapMemberItem(tapped);
        return;
    }
    const FriendInfo picked = *info;
    // In selection mode a tap anywhere on the row toggles the friend, and onTapMemberItem is not
    // called.
    toggle(picked);
}
