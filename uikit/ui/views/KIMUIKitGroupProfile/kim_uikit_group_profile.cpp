/*
 * Draws the group's page by rebuilding the whole column of items from the model. The model's
 * change signal, this group's events and a new theme all lead to render(), which turns calls made
 * during a pass into one further pass. Events wait in a queue until the group record is loaded and
 * are applied to the model before the items are built. Each pass sets the owner and admin flags
 * first, because buildItem() uses them to decide on the management and joining mode items.
 */
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"

#include "business_logic/kui_group_listener_model.h"
#include "business_logic/kui_group_profile_model.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_manage.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_notification.h"
#include "ui/widgets/kui_scroll_bar.h"
#include "ui/widgets/staggered_dots_wave.h"

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

constexpr QRgb kDefaultWideGroupProfile = 0xFFFFFFFF;
// Groups of these types get no joining mode item, whatever the user's role.
const QStringList kNoJoiningModeTypes = {QStringLiteral("Work"), QStringLiteral("Meeting"),
                                         QStringLiteral("AVChatRoom")};

// Fills the place of an item that has no widget. With a height of 0 and the column's spacing of 0
// it leaves no gap.
QWidget* emptyBoxGroupProfile() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("groupProfileEmptyItem"));
    box->setFixedHeight(0);
    return box;
}

}  // namespace

KIMUIKitGroupProfile::KIMUIKitGroupProfile(QString groupID,
                                           GroupProfileWidgetBuilder profileWidgetBuilder,
                                           std::function<void(const GroupMemberInfo&)> onTapMember,
                                           QWidget* parent)
    : KIMUIKitState(parent),
      m_groupID(std::move(groupID)),
      m_builder(std::move(profileWidgetBuilder)),
      m_model(new KUIGroupProfileModel(this)),
      m_listener(serviceLocator.get<KUIGroupListenerModel>()),
      m_theme(currentTheme()),
      m_stack(new QStackedWidget(this)),
      m_wave(nullptr),
      m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("kimUIKitGroupProfile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    auto* waiting = new QWidget(m_stack);
    waiting->setObjectName(QStringLiteral("groupProfileWaiting"));
    auto* waitingLayout = new QVBoxLayout(waiting);
    m_wave = new StaggeredDotsWave(48, Qt::gray, waiting);
    waitingLayout->addWidget(m_wave, 0, Qt::AlignCenter);
    // The waiting page must be added first: renderOnce() switches the stack by number, 0 for
    // waiting and 1 for the scroll area.
    m_stack->addWidget(waiting);
    m_scroll->setObjectName(QStringLiteral("groupProfileScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBar(new KUIScrollBar(Qt::Vertical, m_scroll));
    m_stack->addWidget(m_scroll);

    // Connected before loadData() below, so that a notice sent during loading is not missed.
    connect(m_model, &KUIGroupProfileModel::changed, this, &KIMUIKitGroupProfile::render);
    if (m_listener) {
        // Each event is taken as it is published: the listener's one slot is cleared by other
        // screens first (the conversation list clears every event it reads), which would leave
        // the profile behind the group.
        connect(m_listener, &KUIGroupListenerModel::needUpdatePublished, this,
                [this](const NeedUpdate& update) {
                    // The listener reports events of other groups too; those must not reach this
                    // page's model.
                    if (update.groupID != m_groupID) return;
                    m_pendingEvents.append(update);
                    render();
                });
        // The removal of other members comes by a signal of its own. It is rewritten as a
        // memberLeave update, so that it waits in the same queue and takes the same path as the
        // other events.
        connect(m_listener, &KUIGroupListenerModel::othersRemoved, this,
                [this](const QString& groupID, const QList<GroupMemberInfo>& members) {
                    if (groupID != m_groupID) return;
                    NeedUpdate update;
                    update.groupID = groupID;
                    update.updateType = UpdateType::memberLeave;
                    update.data = members;
                    m_pendingEvents.append(update);
                    render();
                });
    }
    // Kept for the application; no kit view calls it.
    m_onTapMember = std::move(onTapMember);
    // The render() that follows shows the waiting page when the record is not there yet; the
    // model's change signal brings the later passes.
    m_model->loadData(m_groupID);
    render();
}

KIMUIKitGroupProfile::~KIMUIKitGroupProfile() = default;

const QList<GroupProfileWidgetEnum>& KIMUIKitGroupProfile::itemOrder() {
    using E = GroupProfileWidgetEnum;
    // The divider stands here several times, and its builder is called once for each place. It has
    // to return a new widget every time, since one widget can stand in the column only once.
    static const QList<E> kOrder = {
        E::detailCard,          E::operationDivider, E::memberListTile,   E::operationDivider,
        E::searchMessage,       E::operationDivider, E::groupNotice,      E::groupManage,
        E::groupJoiningModeBar, E::groupTypeBar,     E::operationDivider, E::pinedConversationBar,
        E::muteGroupMessageBar, E::operationDivider, E::nameCardBar,      E::operationDivider,
        E::buttonArea};
    return kOrder;
}

// The same ID again changes nothing. Events still waiting belong to the group being left, so they
// are dropped before the new one is loaded. The page is drawn again when the model reports a
// change.
void KIMUIKitGroupProfile::setGroupID(const QString& groupID) {
    if (groupID == m_groupID) return;
    m_groupID = groupID;
    m_pendingEvents.clear();
    m_model->loadData(m_groupID);
}

// The presence of the group record alone decides this; the member list may still be empty when the
// items are first drawn.
bool KIMUIKitGroupProfile::isWaiting() const {
    return !m_model->groupInfo().has_value();
}

void KIMUIKitGroupProfile::toDefaultManagePage() {
    // Created without a parent, because the receiver of pushRequested takes the page over.
    auto* page = new GroupProfileGroupManagePage(m_model);
    // Its own sub-pages go to the same host.
    connect(page, &GroupProfileGroupManagePage::pushRequested, this,
            &KIMUIKitGroupProfile::pushRequested);
    Q_EMIT pushRequested(page);
}

void KIMUIKitGroupProfile::toDefaultNoticePage() {
    // Without a record, or with a record that has no notice, the page opens with an empty text.
    const QString notice =
        m_model->groupInfo() ? m_model->groupInfo()->notification.value_or(QString()) : QString();
    Q_EMIT pushRequested(new GroupProfileNotificationPage(notice, m_model));
}

// Items take their colours while they are built, so a new theme needs a full pass and not just a
// repaint.
void KIMUIKitGroupProfile::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_wave->setColor(m_theme.weakTextColor.value_or(QColor(Qt::gray)));
    render();
}

void KIMUIKitGroupProfile::render() {
    // Handling an event may notify at once; that notice draws again after this pass.
    if (m_rendering) {
        // One flag is enough for any number of nested calls: three of them during a pass still
        // lead to one more pass.
        m_renderAgain = true;
        return;
    }
    m_rendering = true;
    do {
        // Cleared before the pass, not after it, or a request made while the pass runs would be
        // lost.
        m_renderAgain = false;
        renderOnce();
    } while (m_renderAgain);
    m_rendering = false;
}

void KIMUIKitGroupProfile::consumeGroupEvent() {
    if (m_pendingEvents.isEmpty()) return;
    // The slot's copy of this group's event is taken here too, so it is handled once.
    if (m_listener && m_listener->needUpdate() && m_listener->needUpdate()->groupID == m_groupID)
        m_listener->clearNeedUpdate();
    // The queue is moved out first, so an event appended while the loop runs goes into the member
    // queue and not into the list being walked.
    const QList<NeedUpdate> events = std::exchange(m_pendingEvents, {});
    for (const NeedUpdate& update : events) consumeOneGroupEvent(update);
}

// Applies one event to the model. Where the event carries its data, that is handed over first, and
// the group record is then loaded again because its own fields may have changed with it.
void KIMUIKitGroupProfile::consumeOneGroupEvent(const NeedUpdate& update) {
    switch (update.updateType) {
        case UpdateType::groupInfo:
            // Other group changes carry nothing that has to be applied by hand; the reload below
            // covers them.
            if (update.changeFlag == KUIGroupListenerModel::kOwnerFlag) {
                m_model->onOwnerChanged(update.changeValue);
            }
            m_model->loadGroupInfo(m_groupID);
            break;
        case UpdateType::memberEnter:
            if (const auto* members = std::get_if<QList<GroupMemberInfo>>(&update.data)) {
                m_model->processGroupMemberListEnter(*members);
            }
            m_model->loadGroupInfo(m_groupID);
            break;
        case UpdateType::memberLeave:
            if (const auto* members = std::get_if<QList<GroupMemberInfo>>(&update.data)) {
                m_model->processGroupMemberListLeave(*members);
            }
            m_model->loadGroupInfo(m_groupID);
            break;
        case UpdateType::memberInfoChanged:
            if (const auto* changes = std::get_if<QList<GroupMemberChangeInfo>>(&update.data)) {
                m_model->processGroupMemberInfoChanged(*changes);
            } else {
                // Without a list of changes it is unknown which members are affected, so all of
                // them are loaded again.
                m_model->loadGroupMemberList(m_groupID);
            }
            m_model->loadGroupInfo(m_groupID);
            break;
        // Leaving the group changes nothing in the model here, and the page stays as it is.
        case UpdateType::kickedFromGroup:
        case UpdateType::groupDismissed:
            break;
    }
}

void KIMUIKitGroupProfile::renderOnce() {
    // The old column may hold the very widget whose signal led to this pass, so it is deleted
    // later from the event loop and not at once.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Returning here leaves the waiting events in the queue; the first pass that finds a record
    // applies them.
    if (isWaiting()) {
        m_stack->setCurrentIndex(0);
        return;
    }
    consumeGroupEvent();
    // Read after the events were applied, so this pass already draws what they changed.
    const GroupInfo& info = *m_model->groupInfo();
    // A record without a role counts as 0, which makes the user neither owner nor admin. Role 400
    // sets the owner flag and 300 the admin flag, so the two are never set together.
    const int role = info.role.value_or(0);
    m_isOwner = role == 400;
    m_isAdmin = role == 300;

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("groupProfileItems"));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    palette.setColor(
        QPalette::Window,
        desktop ? m_theme.wideBackgroundColor.value_or(QColor::fromRgba(kDefaultWideGroupProfile))
                : m_theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kGreyFill)));
    content->setPalette(palette);
    // The bar stands on the column's ground.
    if (auto* bar = qobject_cast<KUIScrollBar*>(m_scroll->verticalScrollBar()))
        bar->setTheme(m_theme, palette.color(QPalette::Window));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (GroupProfileWidgetEnum item : itemOrder()) {
        QWidget* widget = buildItem(item);
        // A builder that is not set, an item withheld from this user and a builder that returns
        // null all end here.
        if (!widget) widget = emptyBoxGroupProfile();
        widget->setParent(content);
        column->addWidget(widget);
    }
    // Takes up the height left over, so that a short column stays at the top.
    column->addStretch(1);
    // The scroll area owns the column from here on, until the next pass takes it out again.
    m_scroll->setWidget(content);
    m_stack->setCurrentIndex(1);
}

// Returns the caller's widget for one item, or null when the item is not offered. It reads the
// group record without a check, so it must run only after isWaiting() has turned false, as
// renderOnce() ensures.
QWidget* KIMUIKitGroupProfile::buildItem(GroupProfileWidgetEnum item) {
    using E = GroupProfileWidgetEnum;
    // Copies, so a builder that calls into the model cannot change the record or the members under
    // its own arguments.
    const GroupInfo info = *m_model->groupInfo();
    const QList<GroupMemberInfo> members = m_model->groupMemberList();
    const QPointer<KUIGroupProfileModel> model(m_model);
    const QPointer<KIMUIKitGroupProfile> self(this);
    const bool manager = m_isOwner || m_isAdmin;
    const auto& conversation = m_model->conversation();
    switch (item) {
        case E::detailCard:
            if (!m_builder.detailCard) return nullptr;
            return m_builder.detailCard(
                info, [model](QString name) { return model->setGroupName(std::move(name)); });
        case E::memberListTile:
            if (!m_builder.memberListTile) return nullptr;
            return m_builder.memberListTile(members);
        case E::groupNotice:
            if (!m_builder.groupNotice) return nullptr;
            return m_builder.groupNotice(
                info.notification.value_or(QString()),
                [self]() {
                    if (self) self->toDefaultNoticePage();
                },
                [model](QString text) { return model->setGroupNotification(std::move(text)); });
        case E::groupManage:
            if (!manager || !m_builder.groupManage) return nullptr;
            return m_builder.groupManage([self]() {
                if (self) self->toDefaultManagePage();
            });
        case E::searchMessage:
            return m_builder.searchMessage ? m_builder.searchMessage() : nullptr;
        case E::operationDivider:
            return m_builder.operationDivider ? m_builder.operationDivider() : nullptr;
        case E::groupTypeBar:
            return m_builder.groupTypeBar ? m_builder.groupTypeBar(info.groupType) : nullptr;
        case E::groupJoiningModeBar:
            // An admin of a "Work" group gets nothing here, while an admin of a group whose type
            // is not in the list gets the item. An ordinary member never does.
            if (!manager || kNoJoiningModeTypes.contains(info.groupType) ||
                !m_builder.groupJoiningModeBar) {
                return nullptr;
            }
            // A record without a joining option is shown as 1.
            return m_builder.groupJoiningModeBar(info.groupAddOpt.value_or(1), [model](int opt) {
                return model->setGroupAddOpt(opt);
            });
        case E::nameCardBar:
            if (!m_builder.nameCardBar) return nullptr;
            return m_builder.nameCardBar(m_model->getSelfNameCard(), [model](QString card) {
                return model->setNameCard(std::move(card));
            });
        case E::muteGroupMessageBar: {
            if (!m_builder.muteGroupMessageBar) return nullptr;
            // Only a known conversation with recvOpt 0 counts as not muted: recvOpt 0 gives false,
            // recvOpt 2 gives true, and a missing conversation gives true as well.
            const bool disturb = !(conversation && conversation->recvOpt == 0);
            return m_builder.muteGroupMessageBar(
                disturb, [model](bool on) { return model->setMessageDisturb(on); });
        }
        case E::pinedConversationBar: {
            if (!m_builder.pinedConversationBar) return nullptr;
            // Here a missing conversation counts as not pinned.
            const bool pinned = conversation && conversation->isPinned;
            return m_builder.pinedConversationBar(
                pinned, [model](bool on) { return model->pinedConversation(on); });
        }
        case E::buttonArea:
            return m_builder.buttonArea ? m_builder.buttonArea(info, members) : nullptr;
        case E::customBuilderOne:
        case E::customBuilderTwo:
        case E::customBuilderThree:
        case E::customBuilderFour:
        case E::customBuilderFive: {
            auto* label = new QLabel(kCustomPlaceholder);
            label->setObjectName(QStringLiteral("groupProfileCustomPlaceholder"));
            return label;
        }
    }
    return nullptr;
}
