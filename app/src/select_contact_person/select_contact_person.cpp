/*
 * Lets the user pick friends to invite into a group and hands back the chosen ones. The first show
 * starts getFriendList, which fills m_all; onSearch narrows that into m_matching, listItems turns
 * the matches into m_items, and render rebuilds the rows from m_items and m_chosen. A tap on a row
 * goes through toggle, which changes m_chosen and renders again. The result leaves through
 * m_onClose when it is set, otherwise as the result of the page's route.
 */
#include "src/select_contact_person/select_contact_person.h"

#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "friendship_manager.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_member_list/group_member_loading.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/utils/kui_kit_screen_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The theme's primary colour is optional; the tag blue of the group pages stands in when it is not
// set.
QColor primarySelectContact() {
    const std::optional<QColor> primary = AppStyle::theme().primaryColor;
    return primary ? *primary : QColor::fromRgba(GroupPageParts::kTagBlue);
}

}  // namespace

SelectContactPerson::SelectContactPerson(QString groupID,
                                         std::function<void(std::optional<QVariant>)> onClose,
                                         QWidget* parent)
    : QWidget(parent), m_groupID(std::move(groupID)), m_onClose(std::move(onClose)) {
    QVBoxLayout* layout =
        NeighbourPageRouting::cardPage(this, QStringLiteral("selectContactPerson"));
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    if (!desktop) {
        auto* bar = new PageAppBar(kTitle, this);
        // The arrow gives no result: through the callback when there is one, else the route.
        connect(bar, &PageAppBar::backPressed, this, [this]() {
            if (m_onClose) m_onClose(std::nullopt);
        });
        if (NeighbourPageRouting::isPushedPage(this) || !m_onClose) bar->setBackVisible(true);
        layout->addWidget(bar);
    }
    layout->addWidget(
        GroupPageParts::searchBand(this, &m_search, QStringLiteral("selectContactSearch")));
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { onSearch(text); });
    layout->addWidget(GroupPageParts::listArea(this, &m_rows), 1);
    if (desktop) {
        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(16, 8, 16, 16);
        buttons->setSpacing(16);
        buttons->addStretch(1);
        // Created on the desktop only, so m_cancel stays null on other form factors.
        m_cancel = new QPushButton(QStringLiteral("取消"), this);
        m_cancel->setObjectName(QStringLiteral("selectContactCancel"));
        m_cancel->setMinimumSize(80, 34);
        // Without a callback cancel() has nothing to call, so the button is disabled.
        m_cancel->setEnabled(static_cast<bool>(m_onClose));
        m_cancel->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                           " border-radius: 4px; padding: 0 16px; }")
                .arg(AppStyle::css(AppStyle::text()), AppStyle::css(AppStyle::weakDivider())));
        connect(m_cancel, &QPushButton::clicked, this, [this]() { cancel(); });
        buttons->addWidget(m_cancel);
        m_confirm = new QPushButton(QStringLiteral("确定"), this);
        m_confirm->setMinimumSize(80, 34);
        buttons->addWidget(m_confirm);
        layout->addLayout(buttons);
    } else {
        // Floats near the bottom right corner, 20 from the right and 40 from the bottom.
        m_confirm = new QPushButton(QStringLiteral("确定"), this);
        // This button is in no layout: showEvent sets its position, and it has to be raised to lie
        // over the list.
        m_confirm->setFixedSize(88, 40);
        m_confirm->raise();
    }
    m_confirm->setObjectName(QStringLiteral("selectContactConfirm"));
    m_confirm->setCursor(Qt::PointingHandCursor);
    connect(m_confirm, &QPushButton::clicked, this, [this]() { confirm(); });
    // Gives the confirm button its disabled look before the friends arrive.
    render();
}

void SelectContactPerson::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (KUIKitScreenUtils::getFormFactor(this) != DeviceType::Desktop) {
        // Placed here and not in the constructor because the position depends on the page's size.
        // On a page of 375 by 667 the 88 by 40 button lands at x = 375 - 20 - 88 = 267 and y = 667
        // - 40 - 40 = 587.
        m_confirm->move(width() - 20 - m_confirm->width(), height() - 40 - m_confirm->height());
        m_confirm->raise();
    }
    // A page can be shown more than once; only the first show starts the fetch.
    if (m_started) return;
    m_started = true;
    getFriendList();
}

QString SelectContactPerson::showName(const FriendInfo& friendInfo) {
    return GroupMemberLoading::displayName(friendInfo);
}

// Only plain Latin letters get a section of their own: "alice" gives "A", while "Émile", "7up" and
// "张三" give "#".
QString SelectContactPerson::sectionKey(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("#");
    const QString first = name.left(1).toUpper();
    // A letter that upper-cases to several ("ß" to "SS") is none of A to Z.
    if (first.size() != 1) return QStringLiteral("#");
    const QChar c = first.at(0);
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return first;
    return QStringLiteral("#");
}

QList<SelectContactPerson::Item> SelectContactPerson::listItems(const QList<FriendInfo>& friends) {
    // The map keeps its keys sorted, and appending keeps the friends of a section in the order
    // they came. The names bob, 张三, Anna, Ben give: A, Anna, B, bob, Ben, #, 张三.
    QMap<QString, QList<FriendInfo>> sections;
    for (const FriendInfo& friendInfo : friends)
        sections[sectionKey(showName(friendInfo))].append(friendInfo);
    QStringList keys = sections.keys();
    // "#" sorts before "A", so it is taken out and put back at the end. The removal count keeps it
    // from being added when no friend belongs there.
    if (keys.removeAll(QStringLiteral("#")) > 0) keys.append(QStringLiteral("#"));
    QList<Item> items;
    for (const QString& key : std::as_const(keys)) {
        items.append(key);
        for (const FriendInfo& friendInfo : sections.value(key)) items.append(friendInfo);
    }
    return items;
}

QCoro::Task<> SelectContactPerson::getFriendList() {
    // Checked after each co_await, since the page may be closed while a request is running;
    // members must not be touched after that.
    QPointer<SelectContactPerson> self(this);
    ChatClient& client = kitChatClient();
    const ChatValueResult<QList<FriendInfo>> friends =
        co_await client.friendshipManager().getFriendList();
    if (!self) co_return;
    // A failed fetch still counts as loaded and leaves the lists as they were.
    if (friends.code != 0 || !friends.data) {
        m_loaded = true;
        co_return;
    }
    QList<FriendInfo> offered = *friends.data;
    // With no group ID there are no members to leave out, and all friends are offered.
    if (!m_groupID.isEmpty()) {
        const QSet<QString> members =
            co_await GroupMemberLoading::loadAllGroupMemberIDs(client, m_groupID);
        if (!self) co_return;
        QList<FriendInfo> outside;
        for (const FriendInfo& friendInfo : std::as_const(offered)) {
            if (!members.contains(friendInfo.userID)) outside.append(friendInfo);
        }
        offered = outside;
    }
    m_all = offered;
    m_matching = offered;
    m_items = listItems(m_matching);
    m_loaded = true;
    render();
}

void SelectContactPerson::onSearch(const QString& text) {
    // The filter starts from m_all and not from the last matches, so shortening the text brings
    // friends back. m_chosen is untouched: a chosen friend hidden by the search stays chosen.
    m_matching = GroupMemberLoading::applySearchFilter(text, m_all);
    m_items = listItems(m_matching);
    render();
}

// Friends are compared by user ID. Choosing appends, so tapping a, b, a, a leaves b, a: the third
// tap removes a and the fourth puts it at the end. An ID that is not in m_all adds nothing.
void SelectContactPerson::toggle(const QString& userID) {
    for (qsizetype i = 0; i < m_chosen.size(); ++i) {
        if (m_chosen.at(i).userID == userID) {
            m_chosen.removeAt(i);
            render();
            // Going on would add the friend again in the loop below.
            return;
        }
    }
    for (const FriendInfo& friendInfo : std::as_const(m_all)) {
        if (friendInfo.userID == userID) {
            m_chosen.append(friendInfo);
            break;
        }
    }
    render();
}

QVariant SelectContactPerson::chosenValue() const {
    QVariantList list;
    for (const FriendInfo& friendInfo : m_chosen) list.append(QVariant::fromValue(friendInfo));
    return list;
}

QList<FriendInfo> SelectContactPerson::friendsOf(const QVariant& value) {
    QList<FriendInfo> friends;
    // Anything but a QVariantList, such as the invalid variant of a page closed without a result,
    // gives no friends. Entries of another type are skipped.
    if (value.typeId() != QMetaType::QVariantList) return friends;
    for (const QVariant& item : value.toList()) {
        if (item.canConvert<FriendInfo>()) friends.append(item.value<FriendInfo>());
    }
    return friends;
}

void SelectContactPerson::confirm() {
    if (m_chosen.isEmpty()) return;
    // The callback takes precedence, and closing the picker is then left to it.
    if (m_onClose) {
        m_onClose(chosenValue());
        return;
    }
    GroupPageParts::closeWithResult(this, chosenValue());
}

void SelectContactPerson::cancel() {
    if (m_onClose) m_onClose(std::nullopt);
}

// Restyles the confirm button and rebuilds all rows from the current state, so code that changes
// m_items or m_chosen has to call it to become visible.
void SelectContactPerson::render() {
    const bool any = !m_chosen.isEmpty();
    m_confirm->setEnabled(any);
    const QColor primary = primarySelectContact();
    // With a choice the button is primary with white text. Without one it is primary at half
    // opacity on the desktop, and divider grey with weak text elsewhere.
    QColor fill = any ? primary : AppStyle::weakDivider();
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    if (desktop && !any) {
        fill = primary;
        fill.setAlphaF(0.5);
    }
    // The first arg call fills %1 and %2 together, the second puts the corner radius into %3. A
    // radius of 20 is half the floating button's height of 40, which rounds its ends fully.
    m_confirm->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                       " border-radius: %3px; padding: 0 16px; }")
            .arg(any || desktop ? QStringLiteral("white") : AppStyle::css(AppStyle::weakText()),
                 AppStyle::css(fill))
            .arg(desktop ? 4 : 20));
    QList<QWidget*> rows;
    for (const Item& item : std::as_const(m_items)) {
        if (const auto* key = std::get_if<QString>(&item)) {
            rows.append(GroupPageParts::sectionLabel(*key, QStringLiteral("selectContactSection")));
            continue;
        }
        const FriendInfo& friendInfo = std::get<FriendInfo>(item);
        GroupPageParts::MemberRowParts parts;
        parts.userID = friendInfo.userID;
        parts.selected = false;
        for (const FriendInfo& chosen : std::as_const(m_chosen)) {
            if (chosen.userID == friendInfo.userID) parts.selected = true;
        }
        parts.fill = primary;
        parts.faceUrl = friendInfo.userProfile.faceUrl.value_or(QString());
        parts.avatarRadius = 20;
        parts.name = showName(friendInfo);
        parts.objectName = QStringLiteral("selectContactRow");
        // Copied for the handler, which must not refer to an element of m_items: a search replaces
        // that list.
        const QString id = friendInfo.userID;
        rows.append(GroupPageParts::memberRow(parts, [this, id]() { toggle(id); }));
    }
    GroupPageParts::replaceRows(m_rows, rows);
    m_confirm->raise();
}
