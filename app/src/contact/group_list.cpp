/*
 * Shows the joined groups as rows with an avatar and a name label that reflects each group's VIP
 * state. Painting a row reads the static VIP cache; on a miss it calls askVip(), which fetches
 * through getVIPInfo() in the background and repaints once the cache is filled. Labels that glow
 * are separate row widgets, so paintName() leaves them out and refreshRowWidgets() is called when
 * a new one is due. m_asked keeps repaints from sending the same request again until the entries
 * change. Taps end in tapGroup(), which hands over to the caller's callback or opens the chat
 * itself.
 */
#include "src/contact/group_list.h"

#include "chat_client.h"
#include "config.h"
#include "data_services/kit_chat_client.h"
#include "src/chat.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/vip_glow_animation.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/list_avatar_painter.h"
#include "utils/http_utils.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace {

using JsonGroupList = nlohmann::ordered_json;

bool boolOfGroupList(const JsonGroupList& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return false;
    // The exception for a wrong type travels through fromJson() to the handler in getVIPInfo(),
    // which turns it into an empty result.
    return found->get<bool>();  // throws for another type
}

}  // namespace

GroupVIPInfo GroupVIPInfo::fromJson(const JsonGroupList& json) {
    if (!json.is_object()) throw std::runtime_error("VIP record is not an object");
    GroupVIPInfo info;
    info.isVip = boolOfGroupList(json, "is_vip");
    info.isExpired = boolOfGroupList(json, "is_expired");
    const auto level = json.find("vip_level");
    if (level != json.end() && !level->is_null()) {
        // Checked by hand because get<int>() would accept a fraction and cut it, turning 3.7 into
        // 3.
        if (!level->is_number_integer()) throw std::runtime_error("vip_level is not an integer");
        info.vipLevel = level->get<int>();
    }
    return info;
}

QHash<QString, GroupVIPInfo>& GroupList::vipCache() {
    // Created on first use and shared by all GroupList instances and by callers of getVIPInfo().
    // Nothing in this class removes an entry, so a later change on the server does not show for a
    // group already cached.
    static QHash<QString, GroupVIPInfo> cache;
    return cache;
}

QCoro::Task<std::optional<GroupVIPInfo>> GroupList::getVIPInfo(QString groupID) {
    const auto cached = vipCache().constFind(groupID);
    // The record is copied out before any suspension, so no iterator into the hash is held while
    // other code may insert.
    if (cached != vipCache().constEnd()) co_return *cached;
    try {
        qDebug().noquote() << QStringLiteral("Fetching VIP info for group: ") + groupID;
        JsonGroupList body = JsonGroupList::object();
        body["group_id"] = groupID.toStdString();
        AppRequestOptions options;
        options.data = std::move(body);
        options.isEncrypt = true;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase();
        const ServerReply reply =
            co_await appRequest(base, QStringLiteral("post"), kVipInfoPath, std::move(options));
        qDebug().noquote() << QStringLiteral("VIP response for ") + groupID + QStringLiteral(": ") +
                                  QString::fromStdString(reply.body.dump());
        // A reply with no code also differs from 200 and ends here. Failures are not cached, so
        // the next call asks the server again.
        if (reply.code() != 200) {
            qDebug().noquote() << QStringLiteral("VIP API error for ") + groupID +
                                      QStringLiteral(": ") + reply.message();
            co_return std::nullopt;
        }
        const JsonGroupList data = reply.data();
        if (!data.is_object()) co_return std::nullopt;
        // The record sits one level further down, under a `data` key of its own; a missing or null
        // one means there is nothing to cache.
        const auto inner = data.find("data");
        if (inner == data.end() || inner->is_null()) co_return std::nullopt;
        const GroupVIPInfo info = GroupVIPInfo::fromJson(*inner);
        qDebug().noquote()
            << QStringLiteral("Parsed VIP info for %1: isVIP=%2, level=%3, expired=%4")
                   .arg(groupID)
                   .arg(info.isVip ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(info.vipLevel)
                   .arg(info.isExpired ? QStringLiteral("true") : QStringLiteral("false"));
        // Stored before returning, so a repaint triggered by the caller finds the record. Two
        // calls that overlap for one group both send a request, and the later answer overwrites
        // the earlier.
        vipCache().insert(groupID, info);
        co_return info;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("VIP API exception for ") + groupID +
                                  QStringLiteral(": ") + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

GroupList::NameLabel GroupList::nameLabel(const GroupInfo& group,
                                          const std::optional<GroupVIPInfo>& vip,
                                          const QColor& darkText) {
    const QString name = group.groupName.value_or(group.groupID);
    NameLabel label{name, darkText, false};
    if (!vip || !vip->isVip) return label;
    label.text =
        name + QStringLiteral(" (VIP") + QString::number(vip->vipLevel) + QStringLiteral(")");
    // Expiry is tested first and outranks the level. An expired level 5 is grey without glow, an
    // active level 3 is red, and an active level 4 is gold and glows. All three carry the suffix,
    // for example "Team (VIP3)".
    if (vip->isExpired) {
        label.colour = QColor::fromRgba(kVipGrey);
    } else if (vip->vipLevel <= 3) {
        label.colour = QColor::fromRgba(kVipRed);
    } else {
        label.colour = QColor::fromRgba(kVipGold);
        label.glow = true;
    }
    return label;
}

GroupList::GroupList(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_avatars(new ListAvatarPainter(this)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("groupListPage"));
    // Read once at construction; the sizes derived from it are captured by the closures below and
    // do not follow a later change of form factor.
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    // The phone page has its bar; the desktop list is the bare list.
    m_bar = NeighbourPageRouting::pageBar(this, kTitle);
    m_bar->setVisible(!desktop);
    layout->addWidget(m_bar);
    // Replaces the card colour that cardPage() has just put in the palette, so this has to come
    // after that call.
    if (!desktop) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, AppStyle::weakBackground());
        setPalette(pal);
    }

    KIMUIKitGroupOptions groupOptions;
    groupOptions.emptyBuilder = []() {
        auto* empty = new QLabel(kEmptyText);
        empty->setObjectName(QStringLiteral("groupListEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        return empty;
    };
    // Gives false for a group ID that holds the marker at any position, not just at its start.
    groupOptions.groupCollector = [](const GroupInfo& group) {
        return !group.groupID.contains(QLatin1String("im_discuss_"));
    };
    groupOptions.itemBuilder.height = kRowHeight;
    const KUITheme theme = AppStyle::theme();
    const int side = desktop ? 30 : 40;
    const int fontSize = desktop ? 14 : 18;
    const QColor darkText =
        theme.darkTextColor && theme.darkTextColor->isValid() ? *theme.darkTextColor : Qt::black;
    const QColor divider = AppStyle::weakDivider();
    ListAvatarPainter* avatars = m_avatars;
    // The paint closure is stored in the child view, so it holds the list weakly and tests the
    // pointer before calling back into it.
    const QPointer<GroupList> self(this);
    groupOptions.itemBuilder.paint = [self, avatars, theme, side, fontSize, darkText, divider](
                                         QPainter& painter, const QRect& rect,
                                         const GroupInfo& group, const QStyleOptionViewItem&) {
        // Centres the avatar vertically: in a row 56 high, a side of 40 leaves 8 above it and a
        // side of 30 leaves 13.
        const QRectF avatar(rect.left() + 16, rect.top() + (rect.height() - side) / 2.0, side,
                            side);
        avatars->paint(painter, avatar, group.faceUrl.value_or(QString()), 2, std::nullopt, theme);
        std::optional<GroupVIPInfo> vip;
        const auto cached = vipCache().constFind(group.groupID);
        if (cached != vipCache().constEnd()) {
            vip = *cached;
        } else if (self) {
            // Painting drives the lookups, so a group is not asked about until its row is first
            // drawn.
            self->askVip(group.groupID);
        }
        const NameLabel label = nameLabel(group, vip, darkText);
        painter.save();
        painter.setFont(AppStyle::font(fontSize));
        // The name starts 12 past the avatar: 16 + 40 + 12 = 68 on the phone and 16 + 30 + 12 = 58
        // on the desktop. The glow widget below uses the same inset and must change with it.
        const QRect textRect = rect.adjusted(16 + side + 12, 0, -16, 0);
        if (self) self->paintName(painter, textRect, label);
        painter.setPen(divider);
        painter.drawLine(rect.left() + 16, rect.bottom(), rect.right(), rect.bottom());
        painter.restore();
    };
    // The gold label of high VIP levels is the shared sheen, laid over the painted row.
    groupOptions.itemBuilder.widget = [side, fontSize, darkText](const GroupInfo& group) {
        // Reads the cache without starting a lookup; that is left to painting. A null result means
        // the row needs no widget.
        const auto cached = vipCache().constFind(group.groupID);
        // The cast gives every return of the lambda the type QWidget*; a bare nullptr would make
        // the deduced types disagree.
        if (cached == vipCache().constEnd()) return static_cast<QWidget*>(nullptr);
        const NameLabel label = nameLabel(group, *cached, darkText);
        if (!label.glow) return static_cast<QWidget*>(nullptr);
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("groupListGlowRow"));
        // Taps go through to the list under it.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* line = new QHBoxLayout(row);
        // Same inset as the painted name, so the glowing label lands exactly where paintName()
        // left the space empty.
        line->setContentsMargins(16 + side + 12, 0, 16, 0);
        line->addWidget(
            new app::VIPGlowAnimation(label.text, AppStyle::font(fontSize), label.colour), 0,
            Qt::AlignVCenter);
        line->addStretch(1);
        return row;
    };
    // The options are moved away here, so every builder has to be set before this point.
    m_groups = new KIMUIKitGroup(std::move(groupOptions), this);
    layout->addWidget(m_groups, 1);
    connect(m_avatars, &ListAvatarPainter::pictureArrived, this, [this]() {
        // An item view draws its rows in its viewport, so that is the widget to update when a
        // picture arrives late.
        if (m_groups->listContainer()) m_groups->listContainer()->view()->viewport()->update();
    });
    // Groups already cached are not affected, because painting finds them before it would reach
    // askVip().
    connect(m_groups, &KIMUIKitGroup::entriesChanged, this, [this]() { m_asked.clear(); });
    if (AZListViewContainer* container = m_groups->listContainer()) {
        // In the desktop pane the letter bands reach the list's right edge, under the kit's slim
        // bar, instead of stopping at the style's bar beside them.
        if (desktop) container->useBarOverTheRows(AppStyle::card());
        connect(container, &AZListViewContainer::itemClicked, this, [this](int index, QPoint) {
            const auto& entries = m_groups->entries();
            if (index < 0 || index >= entries.size()) return;
            // An entry that carries no group gives null here, and a tap on it is ignored.
            if (const GroupInfo* group = entries.at(index).groupInfo()) tapGroup(*group);
        });
    }
}

void GroupList::askVip(const QString& groupID) {
    if (m_asked.contains(groupID)) return;
    // Recorded before the request starts, so repaints during the wait do not send it again.
    m_asked.insert(groupID);
    const QPointer<GroupList> self(this);
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine frame while captures would die with the temporary lambda at the
    // first suspension.
    [](QPointer<GroupList> list, QString id) -> QCoro::Task<> {
        const std::optional<GroupVIPInfo> info = co_await getVIPInfo(id);
        // The list may have been destroyed during the wait, so the weak pointer comes first,
        // before any member is touched.
        if (!list || !info || !list->m_groups->listContainer()) co_return;
        list->m_groups->listContainer()->view()->viewport()->update();
        // Repeats the glow condition of nameLabel() and must stay in step with it. A level 2 group
        // needs just the repaint above; a level 4 group also needs its row widget built.
        if (info->isVip && !info->isExpired && info->vipLevel > 3) {
            list->m_groups->refreshRowWidgets();
        }
    }(self, groupID);
}

void GroupList::paintName(QPainter& painter, const QRect& rect, const NameLabel& label) const {
    // A glowing name is drawn by its row widget.
    if (label.glow) return;
    painter.setPen(label.colour);
    // The text is cut with an ellipsis to the row's width, using the font the caller set on the
    // painter beforehand.
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(label.text, Qt::ElideRight, rect.width()));
}

void GroupList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
}

void GroupList::tapGroup(const GroupInfo& group) {
    ChatConversation conversation = NeighbourPageRouting::groupConversation(group);
    // Overrides the name from groupConversation(), which falls back to the group ID; a group
    // without a name is passed on with an empty showName.
    conversation.showName = group.groupName.value_or(QString());
    if (m_options.onTapGroup) {
        // The callback gets the conversation built here, without the service being asked for its
        // own record.
        m_options.onTapGroup(group, conversation);
        return;
    }
    const QPointer<GroupList> self(this);
    // Values go in as parameters for the same reason as in askVip(): they must outlive this
    // function while the service answers.
    [](QPointer<GroupList> list, ChatConversation built) -> QCoro::Task<> {
        const QString id = built.conversationID;
        const auto found = co_await kitChatClient().conversationManager().getConversation(id);
        // The page may have been closed while the service was asked; then there is nothing left to
        // open the chat from.
        if (!list) co_return;
        // The service's own record when it has one, else the one built for the group.
        const ChatConversation open = found.code == 0 && found.data ? *found.data : built;
        NeighbourPageRouting::openChat(list, open);
    }(self, conversation);
}
