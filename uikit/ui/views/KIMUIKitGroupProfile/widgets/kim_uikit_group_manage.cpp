/*
 * Builds the management page of a group in one of two layouts and keeps its muted list in step
 * with the model. The constructor picks a scrolling column with the admins page embedded on the
 * desktop, or a title bar above rows elsewhere. Both layouts share m_muteAllItem and m_mutedList,
 * which refresh() updates on a model change, on a rebuild and when the server time arrives. User
 * actions go to the model and change no row here; the rows follow once the model signals its
 * change.
 */
#include "ui/views/KIMUIKitGroupProfile/widgets/kim_uikit_group_manage.h"

#include "business_logic/kui_group_profile_model.h"
#include "chat_client.h"
#include "data_services/kit_chat_client.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_member_row_list.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/page_title_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The gaps above and below the text are margins of the label itself, since the column it goes into
// has no spacing. Hiding the label therefore takes its gaps away too.
QLabel* heading(const QString& objectName, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    KUITextScale::setFont(label, font, 16);
    label->setContentsMargins(0, 16, 0, 8);
    return label;
}

}  // namespace

GroupProfileGroupManagePage::GroupProfileGroupManagePage(KUIGroupProfileModel* model,
                                                         QWidget* parent)
    : KIMUIKitState(parent), m_model(model) {
    setObjectName(QStringLiteral("groupProfileGroupManagePage"));
    const bool desktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The callbacks given to the switch row and the remove menu test this pointer, so a call that
    // comes after the page is destroyed does nothing.
    const QPointer<GroupProfileGroupManagePage> self(this);
    auto onMuteAll = [self](bool on) {
        if (self && self->m_model) self->m_model->setMuteAll(on);
    };

    GroupMemberRowList::Options listOptions;
    listOptions.fitContent = desktop;
    // Created without a parent because its place depends on the layout. Each branch below sets the
    // parent, which then owns the list.
    m_mutedList = new GroupMemberRowList(listOptions);
    m_mutedList->setObjectName(QStringLiteral("mutedList"));
    connect(m_mutedList, &GroupMemberRowList::actionClicked, this, [this](const QString& action) {
        if (action == kAddMutedAction) openAddMuted();
    });
    connect(m_mutedList, &GroupMemberRowList::swipeAction, this,
            [this](const QString& userID) { unmute(userID); });
    // The menu's choice ends in the same unmute() as a swipe, so both ways of removing a member
    // behave alike.
    connect(m_mutedList, &GroupMemberRowList::memberContextMenu, this,
            [this, self](const QString& userID, const QPoint& pos) {
                GroupMemberRowList::showRemoveMenu(this, pos, [self, userID]() {
                    if (self) self->unmute(userID);
                });
            });

    if (desktop) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("groupManageScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("groupManageBody"));
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(24, 8, 24, 24);
        inner->setSpacing(0);
        inner->addWidget(
            heading(QStringLiteral("adminsHeading"), QStringLiteral("群管理员"), body));
        auto* admins = new GroupProfileSetManagerPage(m_model, body);
        // Pages the embedded admins page wants to open are passed on as this page's own signal, so
        // the host has one signal to listen to.
        connect(admins, &GroupProfileSetManagerPage::pushRequested, this,
                &GroupProfileGroupManagePage::pushRequested);
        inner->addWidget(admins);
        m_muteHeading = heading(QStringLiteral("muteHeading"), QStringLiteral("禁言"), body);
        inner->addWidget(m_muteHeading);
        KIMUIKitOperationItem::Options options;
        options.type = KIMUIKitOperationItem::kSwitchType;
        options.isUseCheckedBoxOnWide = true;
        options.operationDescription = kMuteAllHint;
        options.operationValue = isAllMuted();
        options.onSwitchChange = onMuteAll;
        m_muteAllItem = new KIMUIKitOperationItem(false, kMuteAllText, options, body);
        m_muteAllItem->setObjectName(QStringLiteral("muteAllItem"));
        inner->addWidget(m_muteAllItem);
        m_mutedList->setParent(body);
        inner->addWidget(m_mutedList);
        inner->addStretch(1);
        // The scroll area takes ownership of body and so of the widgets parented to it, the muted
        // list included.
        scroll->setWidget(body);
        column->addWidget(scroll);
    } else {
        auto* bar = new KUIKitPageTitleBar(kTitle, this);
        QPushButton* back = bar->setLeadingBack(QStringLiteral("groupManageBack"));
        connect(back, &QPushButton::clicked, this, &GroupProfileGroupManagePage::popRequested);
        column->addWidget(bar);
        KIMUIKitOperationItem::Options adminsOptions;
        auto* admins =
            new KIMUIKitOperationItem(false, QStringLiteral("设置管理员"), adminsOptions, this);
        admins->setObjectName(QStringLiteral("setAdminsItem"));
        connect(admins, &KIMUIKitOperationItem::clicked, this, [this]() {
            // Made anew on each click and without a parent: this page keeps no pointer to it, so
            // the receiver of pushRequested has to take it over.
            auto* page = new GroupProfileSetManagerPage(m_model);
            connect(page, &GroupProfileSetManagerPage::pushRequested, this,
                    &GroupProfileGroupManagePage::pushRequested);
            Q_EMIT pushRequested(page);
        });
        column->addWidget(admins);
        KIMUIKitOperationItem::Options options;
        options.type = KIMUIKitOperationItem::kSwitchType;
        options.operationValue = isAllMuted();
        options.onSwitchChange = onMuteAll;
        m_muteAllItem = new KIMUIKitOperationItem(false, kMuteAllText, options, this);
        m_muteAllItem->setObjectName(QStringLiteral("muteAllItem"));
        column->addWidget(m_muteAllItem);
        // Without the desktop's row description the hint needs a widget of its own, a filled band
        // between the switch and the list.
        auto* band = new QLabel(kMuteAllHint, this);
        band->setObjectName(QStringLiteral("muteAllHint"));
        band->setContentsMargins(16, 8, 16, 8);
        band->setAutoFillBackground(true);
        QPalette palette = band->palette();
        palette.setColor(QPalette::Window, QColor::fromRgba(KUIColors::kGreyFill));
        palette.setColor(QPalette::WindowText, QColor::fromRgba(KUIColors::kWeakText));
        band->setPalette(palette);
        column->addWidget(band);
        m_mutedList->setParent(this);
        column->addWidget(m_mutedList, 1);
    }
    if (m_model) {
        connect(m_model, &KUIGroupProfileModel::changed, this,
                &GroupProfileGroupManagePage::refresh);
    }
    // This first pass runs before the server time is known, so the list has just its add row.
    // fetchServerTime() refreshes again once it has the time.
    refresh();
    fetchServerTime();
}

// Runs on after the constructor has dropped the task, so the page may be gone when the answer
// comes; self is checked before a member is touched. The time is asked for once per page, and
// later refreshes compare with that same value. serverTimeArrived also follows a failed request,
// in which case m_serverTime stays unset.
QCoro::Task<> GroupProfileGroupManagePage::fetchServerTime() {
    const QPointer<GroupProfileGroupManagePage> self(this);
    // GCC 12: named locals before co_await (see README, Contributing)
    auto task = kitChatClient().getServerTime();
    const ChatValueResult<qint64> result = co_await std::move(task);
    if (!self) co_return;
    if (result.code == 0 && result.data) {
        m_serverTime = *result.data;
        refresh();
    }
    Q_EMIT serverTimeArrived();
}

// The comparison is strict: with a server time of 1000, a muteUntil of 1000 is not muted and 1001
// is. A missing muteUntil counts as 0, and without a server time nobody counts as muted.
bool GroupProfileGroupManagePage::isMuted(const GroupMemberInfo& member,
                                          std::optional<qint64> serverTime) {
    return serverTime && member.muteUntil.value_or(0) > *serverTime;
}

QList<GroupMemberInfo> GroupProfileGroupManagePage::muteCandidates(
    const QList<GroupMemberInfo>& members, std::optional<qint64> serverTime) {
    QList<GroupMemberInfo> candidates;
    for (const GroupMemberInfo& member : members) {
        // A member without a role is taken as an ordinary one. While the server time is unknown,
        // isMuted() filters nobody out here.
        if (member.role.value_or(200) == 200 && !isMuted(member, serverTime)) {
            candidates.append(member);
        }
    }
    return candidates;
}

// Without a model or loaded group info the answer is true, so the muting section shows until the
// group turns out to be of type "Work".
bool GroupProfileGroupManagePage::mayMuteMembers() const {
    // The conditional yields a temporary optional, which the const reference keeps alive to the
    // end of the method.
    const auto& info = m_model ? m_model->groupInfo() : std::nullopt;
    return !info || info->groupType != QStringLiteral("Work");
}

bool GroupProfileGroupManagePage::isAllMuted() const {
    return m_model && m_model->groupInfo() && m_model->groupInfo()->isAllMuted.value_or(false);
}

void GroupProfileGroupManagePage::kuiBuild(const KUIKitBuildValue&) {
    refresh();
}

// Rebuilds the rows from the model's member list instead of patching them. The guard on
// m_muteAllItem covers m_mutedList as well, because the constructor makes the list first.
void GroupProfileGroupManagePage::refresh() {
    if (!m_muteAllItem) return;
    const bool allMuted = isAllMuted();
    const bool mayMute = mayMuteMembers();
    m_muteAllItem->setOperationValue(allMuted);
    // The heading exists in the desktop layout alone and stays null otherwise.
    if (m_muteHeading) m_muteHeading->setVisible(mayMute);
    const bool showMuted = !allMuted && mayMute;
    m_mutedList->setVisible(showMuted);
    // A hidden list keeps its old rows; they are replaced on the next refresh that shows it.
    if (!showMuted) return;
    QList<GroupMemberRow> rows;
    // The add row comes first and does not depend on the members: three members with one muted
    // give two rows, and no muted member still leaves this one.
    rows.append(GroupMemberRow::action(kAddMutedAction, kAddMutedText));
    const QList<GroupMemberInfo> members =
        m_model ? m_model->groupMemberList() : QList<GroupMemberInfo>{};
    for (const GroupMemberInfo& member : members) {
        if (isMuted(member, m_serverTime)) rows.append(GroupMemberRow::memberRow(member, true));
    }
    m_mutedList->setRows(std::move(rows));
}

void GroupProfileGroupManagePage::openAddMuted() {
    if (!m_model) return;
    const QList<GroupMemberInfo> candidates =
        muteCandidates(m_model->groupMemberList(), m_serverTime);
    // The choice callback holds the model and the time, not the page, so a choice made after the
    // page has gone still reaches the model if that lives on.
    const QPointer<KUIGroupProfileModel> model(m_model);
    const std::optional<qint64> serverTime = m_serverTime;
    auto onChoose = [model, serverTime](QWidget*, const QList<GroupMemberInfo>& chosen) {
        if (!model || chosen.isEmpty()) return;
        for (const GroupMemberInfo& member : chosen) {
            model->muteGroupMember(member.userID, true, serverTime);
        }
    };
    GroupProfileAddAdmin::open(this, candidates, kMutePickerTitle, onChoose,
                               [this](QWidget* picker) { Q_EMIT pushRequested(picker); });
}

// The list is left alone here; it loses the row when the model reports the change.
void GroupProfileGroupManagePage::unmute(const QString& userID) {
    if (m_model) m_model->muteGroupMember(userID, false, m_serverTime);
}
