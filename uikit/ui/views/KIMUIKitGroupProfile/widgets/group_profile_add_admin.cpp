/*
 * Lets the user pick several members from a fixed candidate list and hands the result to a
 * callback. Popup and pushed page hold the same widget, which registers itself with the key it is
 * given. A row click runs toggle, which updates m_chosen and sends the resulting IDs to the list
 * as check marks; onSubmit passes the choice on. Rows are built from m_candidates alone, so
 * rebuilding them leaves m_chosen as it was.
 */
#include "ui/views/KIMUIKitGroupProfile/widgets/group_profile_add_admin.h"

#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitGroupProfile/widgets/group_member_row_list.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/page_title_bar.h"

#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

GroupProfileAddAdminKey groupProfileAddAdminKey;

// `push` is unused on the desktop; elsewhere it is called without a test, so an empty function
// would throw std::bad_function_call.
void GroupProfileAddAdmin::open(QWidget* host, QList<GroupMemberInfo> candidates,
                                const QString& title, OnChoose onChoose,
                                const std::function<void(QWidget*)>& push) {
    if (KUIKitScreenUtils::getFormFactor(host) == DeviceType::Desktop) {
        const QSize window = host->window()->size();
        KUIKitPopupOptions options;
        options.title = title;
        options.width = window.width() / 2;
        // Cut to a whole pixel: a 1001 by 701 window gives a popup 500 wide and 560 high.
        options.height = int(window.height() * 0.8);
        // The picker does not exist yet at this point, so the button looks it up through the key
        // when clicked. The key holds a QPointer, so after the picker is destroyed a click does
        // nothing.
        options.onConfirm = []() {
            if (GroupProfileAddAdmin* picker = groupProfileAddAdminKey.currentState()) {
                picker->onSubmit();
            }
        };
        KUIKitWidePopup::showPopupWindow(
            [candidates, title, onChoose](const KUIKitWidePopup::ClosePopup&) -> QWidget* {
                return new GroupProfileAddAdmin(candidates, title, onChoose,
                                                &groupProfileAddAdminKey);
            },
            host, options);
        return;
    }
    // The page has no parent and popRequested is not connected here, so the code behind `push` has
    // to place it and close it.
    push(new GroupProfileAddAdmin(std::move(candidates), title, std::move(onChoose),
                                  &groupProfileAddAdminKey));
}

GroupProfileAddAdmin::GroupProfileAddAdmin(QList<GroupMemberInfo> candidates, QString title,
                                           OnChoose onChoose, GroupProfileAddAdminKey* key,
                                           QWidget* parent)
    : KIMUIKitState(parent),
      m_candidates(std::move(candidates)),
      m_title(std::move(title)),
      m_onChoose(std::move(onChoose)),
      m_list(nullptr) {
    setObjectName(QStringLiteral("groupProfileAddAdmin"));
    if (key) key->attach(this);
    const bool desktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    GroupMemberRowList::Options options;
    options.checkMarks = true;
    options.pickerSizes = true;
    m_list = new GroupMemberRowList(options, this);
    m_list->setObjectName(QStringLiteral("groupProfileAddAdminList"));
    connect(m_list, &GroupMemberRowList::memberClicked, this, &GroupProfileAddAdmin::toggle);
    if (desktop) {
        column->setContentsMargins(16, 0, 16, 0);
    } else {
        column->setContentsMargins(0, 0, 0, 0);
        auto* bar = new KUIKitPageTitleBar(m_title, this);
        QPushButton* cancel =
            bar->setLeadingText(QStringLiteral("groupPickerCancel"), kCancelText, 56);
        connect(cancel, &QPushButton::clicked, this, &GroupProfileAddAdmin::popRequested);
        QPushButton* done = bar->setTrailingText(QStringLiteral("groupPickerDone"), kDoneText, 56);
        connect(done, &QPushButton::clicked, this, [this]() {
            onSubmit();
            Q_EMIT popRequested();
        });
        column->addWidget(bar);
    }
    column->addWidget(m_list, 1);
    refresh();
}

void GroupProfileAddAdmin::onSubmit() {
    // A copy: the callback may close what holds the picker.
    const QList<GroupMemberInfo> chosen = m_chosen;
    // Copied too, since destroying a std::function while it runs is undefined behaviour.
    const OnChoose onChoose = m_onChoose;
    if (onChoose) onChoose(this, chosen);
}

// Members stay in click order, not candidate order: clicking A, B and A again leaves just B. An ID
// that matches no candidate leaves m_chosen unchanged.
void GroupProfileAddAdmin::toggle(const QString& userID) {
    const auto chosen =
        std::find_if(m_chosen.begin(), m_chosen.end(),
                     [&userID](const GroupMemberInfo& m) { return m.userID == userID; });
    if (chosen != m_chosen.end()) {
        m_chosen.erase(chosen);
    } else {
        for (const GroupMemberInfo& member : m_candidates) {
            if (member.userID == userID) {
                m_chosen.append(member);
                break;
            }
        }
    }
    // The list's check boxes do not change by themselves, so the complete set is sent after each
    // toggle.
    QSet<QString> ids;
    for (const GroupMemberInfo& member : m_chosen) ids.insert(member.userID);
    m_list->setCheckedUserIDs(ids);
}

void GroupProfileAddAdmin::kuiBuild(const KUIKitBuildValue&) {
    refresh();
}

// The heading takes row 0, so candidate i sits at row i + 1; without candidates the heading stands
// alone.
void GroupProfileAddAdmin::refresh() {
    QList<GroupMemberRow> rows;
    rows.append(GroupMemberRow::heading(kHeading));
    for (const GroupMemberInfo& member : m_candidates)
        rows.append(GroupMemberRow::memberRow(member));
    m_list->setRows(std::move(rows));
}
