// The lower half of the group profile page: the own group nickname, the three switches kept on
// the application server, do not disturb, fold and pin, clearing the history and the ways to
// leave, with the two confirmation forms; also the edit sheets for name, notice and nickname.

#include "business_logic/kui_conversation_view_model.h"
#include "business_logic/kui_friendship_view_model.h"
#include "business_logic/kui_group_profile_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "chat_client.h"
#include "clock.h"
#include "conversation_manager.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/group_gone_notice.h"
#include "group_manager.h"
#include "message_manager.h"
#include "records/chat_codes.h"
#include "records/chat_enums.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/forward_action_sheet.h"
#include "src/group_member_list/group_page_parts.h"
#include "src/group_profile/group_profile_page.h"
#include "src/navigator.h"
#include "src/pages/home_page.h"
#include "src/provider/local_setting.h"
#include "src/transfer_group_ownership/transfer_group_ownership_page.h"
#include "src/widgets/app_style.h"
#include "src/widgets/switch_button.h"
#include "src/widgets/tap_area.h"
#include "ui/views/KIMUIKitGroupProfile/kim_uikit_group_profile.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/modal_route.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Alpha comes first in this value, so it is read through QColor::fromRgba(). The countdown line
// and the action tiles share it.
constexpr QRgb kActionRedGroupSettings = 0xFFEB5757;
// The countdown line starts at 10 and shows 0 as well, so the button unlocks on the eleventh
// one-second tick, not the tenth.
constexpr int kCountdownSecondsGroupSettings = 10;

// A group that no longer exists, or that the user is no longer in, ends a quit or a dismissal
// without a word; every other refusal (a dismissed group's 10010 included) is told. The group's
// open chats stay silenced only when the refusal says the group went.
void refusedLeavingGroupSettings(const QString& groupID, const ChatResult& result) {
    // Takes back the leaving() that quitGroup() and dismissGroup() announce before their request,
    // since the user is still in the group after such a refusal.
    if (!ChatCode::isGroupGone(result.code)) GroupGoneNotice::stayed(groupID);
    if (result.code != ChatCode::kGroupNotFound && result.code != ChatCode::kNotInGroup)
        ToastUtils::toastError(result.code, result.desc);
}

// The dialog whose "确定" unlocks once ten seconds have run down.
class CountdownDialogGroupSettings : public QWidget {
public:
    // The page is only watched, not made the parent: the widget is built without one and handed to
    // the modal route by showDelayedConfirmDialog(). The timer and the labels belong to the dialog
    // and go with it.
    CountdownDialogGroupSettings(const QString& message, QWidget* page) : m_page(page) {
        setObjectName(QStringLiteral("groupCountdownDialog"));
        // A QWidget subclass paints a style sheet background only with this attribute set; without
        // it the rounded card would not be drawn.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(
            QStringLiteral("#groupCountdownDialog { background: %1; border-radius: 12px; }")
                .arg(AppStyle::css(AppStyle::card())));
        setFixedWidth(320);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 12);
        column->setSpacing(0);
        auto* title = new QLabel(QStringLiteral("提示"), this);
        AppStyle::setFont(title, 18, QFont::DemiBold);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        column->addSpacing(12);
        auto* text = new QLabel(message, this);
        text->setObjectName(QStringLiteral("groupCountdownMessage"));
        text->setWordWrap(true);
        // The font has to be set before the height is measured below, because heightForWidth() at
        // 272 pixels (320 less two margins of 24) depends on it.
        AppStyle::setFont(text, 15);
        // A wrapped message takes the lines it needs inside the fixed width.
        text->setMinimumHeight(text->heightForWidth(320 - 24 - 24));
        column->addWidget(text);
        column->addSpacing(20);
        m_line = new QLabel(this);
        m_line->setObjectName(QStringLiteral("groupCountdownLine"));
        AppStyle::setFont(m_line, 14);
        m_line->setStyleSheet(QStringLiteral("color: %1;")
                                  .arg(AppStyle::css(QColor::fromRgba(kActionRedGroupSettings))));
        column->addWidget(m_line);
        column->addSpacing(12);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        cancel = new QPushButton(QStringLiteral("取消"), this);
        cancel->setObjectName(QStringLiteral("groupCountdownCancel"));
        cancel->setFlat(true);
        buttons->addWidget(cancel);
        confirm = new QPushButton(QStringLiteral("确定"), this);
        confirm->setObjectName(QStringLiteral("groupCountdownConfirm"));
        confirm->setFlat(true);
        // Only tick() enables the button, after the count has run out.
        confirm->setEnabled(false);
        buttons->addWidget(confirm);
        column->addLayout(buttons);
        m_timer = new ClockTimer(this);
        m_timer->setInterval(1000);
        QObject::connect(m_timer, &ClockTimer::timeout, this, [this]() { tick(); });
        // The first timeout comes a full second after start(), so the opening count is written
        // here; otherwise the line would stay blank for that second.
        showCount();
        m_timer->start();
    }

    // Public because the dialog does not close itself: showDelayedConfirmDialog() connects both
    // buttons to the route that holds it.
    QPushButton* cancel;
    QPushButton* confirm;

private:
    void showCount() {
        m_line->setText(QStringLiteral("请确认操作，倒计时: %1秒").arg(m_left));
        m_line->setVisible(true);
    }

    // Runs once a second. From 10 the first tick shows 9 and the tenth shows 0; the eleventh finds
    // 0, hides the line, enables the button and stops the timer.
    void tick() {
        // A closed page stops the countdown where it is; only "取消" stays.
        if (!m_page) {
            // With the page gone before the count ended, the confirm button stays disabled, so
            // nothing can be confirmed on behalf of a page that no longer exists.
            m_timer->stop();
            return;
        }
        // Tested before the decrement, so that 0 stays visible for a whole second and m_left never
        // goes below zero.
        if (m_left == 0) {
            m_timer->stop();
            m_line->setVisible(false);
            confirm->setEnabled(true);
            return;
        }
        --m_left;
        showCount();
    }

    QPointer<QWidget> m_page;
    QLabel* m_line;
    ClockTimer* m_timer;
    int m_left = kCountdownSecondsGroupSettings;
};

// The notice sheet's field: one line high when empty, growing with its wrapped text up to four
// lines, after which it scrolls.
class NoticeFieldGroupSettings : public QPlainTextEdit {
public:
    static constexpr int kMaxLines = 4;

    // An empty field emits no textChanged while it is being built, so the first height is fitted
    // by a direct call.
    explicit NoticeFieldGroupSettings(QWidget* parent) : QPlainTextEdit(parent) {
        connect(this, &QPlainTextEdit::textChanged, this, [this]() { fitLines(); });
        fitLines();
    }

    // The lines the text takes at the field's width.
    int wrappedLines() const {
        // The document keeps its margin on both sides of the text, so twice that margin is taken
        // off the visible width. The result may be zero or negative before the field is laid out,
        // which is why the line width below is held to at least 1.
        const qreal width = viewport()->width() - 2 * document()->documentMargin();
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            // Each paragraph is wrapped in a layout of its own, with the field's font and the
            // document's text options, so the count follows from the text and the present width
            // alone.
            QTextLayout layout(block.text(), font());
            layout.setTextOption(document()->defaultTextOption());
            layout.beginLayout();
            int blockLines = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(std::max<qreal>(width, 1));
                ++blockLines;
            }
            layout.endLayout();
            // A blank paragraph still takes up a line: "a", an empty line and "b" count as 3 when
            // neither letter wraps.
            lines += std::max(blockLines, 1);
        }
        return std::max(lines, 1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base class goes first so that the viewport already has its new width when the lines
        // are counted again. fitLines() may change the height and so cause another resize; its
        // comparison with the current height ends that loop.
        QPlainTextEdit::resizeEvent(event);
        fitLines();
    }
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        // Both the wrapping and the line spacing depend on the font, and showTextSheet() sets the
        // font only after constructing the field, when a height has already been fixed for the old
        // one.
        if (event->type() == QEvent::FontChange) fitLines();
    }

private:
    // Fixes the height from the wrapped lines. With a line spacing of 20, a document margin of 4
    // and no frame, 3 lines give 3 * 20 + 8 = 68; 7 lines are capped at 4, giving 88 and a scroll
    // bar when needed.
    void fitLines() {
        const int wrapped = wrappedLines();
        const int lines = std::min(wrapped, kMaxLines);
        // Only a text beyond the four lines scrolls.
        setVerticalScrollBarPolicy(wrapped > kMaxLines ? Qt::ScrollBarAsNeeded
                                                       : Qt::ScrollBarAlwaysOff);
        const int height = QFontMetrics(font()).lineSpacing() * lines +
                           qRound(2 * document()->documentMargin()) + 2 * frameWidth();
        // An unchanged height is left alone to avoid needless resizes. The second test covers a
        // field that happens to have the right height but is not yet fixed to it, and which a
        // layout could still stretch.
        if (height != this->height() || minimumHeight() != maximumHeight()) setFixedHeight(height);
    }
};

}  // namespace

// Returns a tile without a parent, so the caller has to place it in a layout or otherwise take it
// over. A missing value leaves the label out altogether, which is different from an empty one.
QWidget* GroupProfilePage::settingTile(const QString& title, const std::optional<QString>& value,
                                       bool divider, const QString& objectName,
                                       std::function<void()> onTap) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(8);
    auto* titleLabel = new QLabel(title, content);
    AppStyle::setFont(titleLabel, 16);
    row->addWidget(titleLabel);
    // One item must take up the slack to push the arrow to the right edge: this stretch when there
    // is no value, the value label when there is one.
    row->addStretch(value ? 0 : 1);
    if (value) {
        // The value gives way first: it ends in "…" where the row is narrow, at most 220 wide.
        auto* valueLabel = new KUIElidedLabel(content);
        AppStyle::setFont(valueLabel, 14);
        valueLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        valueLabel->setObjectName(QStringLiteral("settingTileValue"));
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueLabel->setMaximumWidth(220);
        // Line breaks and runs of blanks become single spaces so that a multi-line value fits the
        // one-line label; the untouched text stays readable in the "fullText" property.
        valueLabel->setText(value->simplified());
        valueLabel->setProperty("fullText", *value);
        row->addWidget(valueLabel, 1);
    }
    row->addWidget(GroupPageParts::greyLabel(QStringLiteral("›"), 20));
    column->addLayout(row);
    if (divider) column->addWidget(GroupPageParts::divider(16));
    auto* tap = new TapArea(content, std::move(onTap));
    tap->setObjectName(objectName);
    tap->setCursor(Qt::PointingHandCursor);
    return tap;
}

QWidget* GroupProfilePage::switchTile(const QString& title, bool value, bool divider,
                                      const QString& objectName,
                                      std::function<void(bool)> onChange) {
    auto* tile = new QWidget;
    tile->setObjectName(objectName);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 10, 16, 10);
    auto* titleLabel = new QLabel(title, tile);
    AppStyle::setFont(titleLabel, 16);
    row->addWidget(titleLabel, 1);
    auto* toggle = new SwitchButton(tile);
    // The switch's name is derived from the tile's, so "groupMuteTile" holds
    // "groupMuteTileSwitch".
    toggle->setObjectName(objectName + QStringLiteral("Switch"));
    toggle->setActiveColor(AppStyle::primary());
    toggle->setChecked(value);
    // The tile is the context object, so the handler is disconnected when the tile is deleted.
    QObject::connect(toggle, &SwitchButton::toggleRequested, tile, std::move(onChange));
    row->addWidget(toggle);
    column->addLayout(row);
    if (divider) column->addWidget(GroupPageParts::divider(16));
    return tile;
}

QWidget* GroupProfilePage::actionTile(const QString& title, const QString& objectName,
                                      std::function<void()> onTap) {
    auto* button = new QPushButton(title);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    AppStyle::setFont(button, 16);
    button->setMinimumHeight(50);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " border-bottom: 1px solid %2; }"
                       "QPushButton:pressed { background: rgba(0,0,0,12); }")
            .arg(AppStyle::css(QColor::fromRgba(kActionRedGroupSettings)),
                 AppStyle::css(AppStyle::weakDivider())));
    QObject::connect(button, &QPushButton::clicked, button, std::move(onTap));
    return button;
}

// Builds the whole column from what the page holds at this moment: the role, m_serverSettings,
// m_conversation and the local fold setting. Apart from the fold switch, the rows do not follow
// later changes, so the column has to be built again to show them.
QWidget* GroupProfilePage::buildSettingsColumn(const QString& nameCard) {
    // Kept for showTextSheet(2), which fills its field from it. It stays empty when no nickname is
    // set, so the placeholder shown in the tile never gets into the edit field.
    m_nameCard = nameCard;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("groupSettingsColumn"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(GroupPageParts::gap(10));
    column->addWidget(settingTile(
        QStringLiteral("我的群昵称"), nameCard.isEmpty() ? QStringLiteral("未设置") : nameCard,
        false, QStringLiteral("groupNameCardTile"), [this]() { showTextSheet(2); }));
    if (isOwnerOrAdmin()) {
        column->addWidget(GroupPageParts::gap(10));
        const QStringList titles{QStringLiteral("群公告弹出提示"), QStringLiteral("禁止群成员撤回"),
                                 QStringLiteral("禁止群成员互加")};
        // Titles and types are paired by position, so serverSettingTypes() needs at least three
        // entries in the order of these titles. The first two rows get a divider, the last does
        // not.
        for (int i = 0; i < titles.size(); ++i) {
            const QString type = serverSettingTypes().at(i);
            // The type is captured by value because the handler runs long after the loop has
            // ended. The returned task is dropped here and in the other handlers: a QCoro task
            // starts at once and carries on without its handle.
            column->addWidget(switchTile(
                titles.at(i), serverSetting(type), i < 2, QStringLiteral("groupSetting_") + type,
                [this, type](bool on) { updateServerGroupSetting(type, on); }));
        }
    }
    column->addWidget(GroupPageParts::gap(10));
    // Without a loaded conversation the switch shows off, and so does the pin switch below. Only
    // the receive-without-notification option counts as muted.
    const bool muted = m_conversation &&
                       m_conversation->recvOpt == int(ReceiveOption::kReceiveWithoutNotification);
    column->addWidget(switchTile(QStringLiteral("消息免打扰"), muted, true,
                                 QStringLiteral("groupMuteTile"),
                                 [this](bool on) { setMute(on); }));
    const QString groupID = m_options.groupID;
    // Folding is written straight to LocalSetting, without a request. The handler captures the
    // group ID rather than the page, so it needs nothing from the page.
    QWidget* fold = switchTile(
        QStringLiteral("折叠该群"), LocalSetting::instance().foldedGroups().contains(groupID), true,
        QStringLiteral("groupFoldTile"),
        [groupID](bool on) { LocalSetting::instance().toggleFoldGroup(groupID, on); });
    // The fold row follows the setting's own notices.
    auto* foldSwitch = fold->findChild<SwitchButton*>();
    // LocalSetting is a shared instance that is not tied to this column, so the switch is the
    // context object: the connection ends with it and the captured pointer is not used after its
    // deletion.
    QObject::connect(
        &LocalSetting::instance(), &LocalSetting::changed, foldSwitch, [foldSwitch, groupID]() {
            foldSwitch->setChecked(LocalSetting::instance().foldedGroups().contains(groupID));
        });
    column->addWidget(fold);
    column->addWidget(
        switchTile(QStringLiteral("置顶聊天"), m_conversation && m_conversation->isPinned, false,
                   QStringLiteral("groupPinTile"), [this](bool on) { setPinned(on); }));
    column->addWidget(GroupPageParts::gap(10));
    column->addWidget(actionTile(kClearHistoryText, QStringLiteral("groupClearHistoryButton"),
                                 [this]() { clearHistory(); }));
    // For an owner this button leads to dismissal as well, by way of quitOrDismiss() and its
    // countdown dialog.
    column->addWidget(
        actionTile(kQuitText, QStringLiteral("groupLeaveButton"), [this]() { quitOrDismiss(); }));
    if (isOwner()) {
        column->addWidget(actionTile(kTransferText, QStringLiteral("groupTransferButton"),
                                     [this]() { transferOwner(); }));
        // This way of dismissing asks with the plain sheet, while quitOrDismiss() makes an owner
        // wait for the countdown.
        column->addWidget(actionTile(kDismissText, QStringLiteral("groupDismissButton"), [this]() {
            QPointer<GroupProfilePage> self(this);
            // The page is passed as a parameter and not captured: parameters are copied into the
            // coroutine's frame, whereas captures live in the lambda object, which is gone once
            // the click handler returns and the coroutine is still waiting.
            auto ask = [](QPointer<GroupProfilePage> page) -> QCoro::Task<> {
                const bool yes = co_await page->showConfirmSheet(kDismissConfirmText);
                // The page may have been closed while the sheet was open, so the pointer is tested
                // again before it is used.
                if (yes && page) co_await page->dismissGroup();
            };
            ask(self);
        }));
    }
    auto* end = new QWidget;
    end->setFixedHeight(40);
    column->addWidget(end);
    return box;
}

// Success reloads the conversation instead of flipping a local value. On failure m_conversation
// keeps its old option, and redraw() is called to bring the switch back in line with it.
QCoro::Task<> GroupProfilePage::setMute(bool on) {
    QPointer<GroupProfilePage> self(this);
    const ReceiveOption option =
        on ? ReceiveOption::kReceiveWithoutNotification : ReceiveOption::kReceive;
    const ChatResult result =
        co_await kitChatClient().messageManager().setGroupReceiveOption(m_options.groupID, option);
    // The page can be deleted during any co_await, so members may be touched only after this test;
    // self lives in the coroutine's frame and stays valid.
    if (!self) co_return;
    if (result.code == 0) {
        co_await loadConversation();
    } else {
        redraw();
    }
}

QCoro::Task<> GroupProfilePage::setPinned(bool on) {
    QPointer<GroupProfilePage> self(this);
    // Conversations are addressed by a prefixed ID: group "42" is "group_42". onLeaveGroup()
    // builds the same form to delete the conversation.
    const QString id = QStringLiteral("group_") + m_options.groupID;
    const ChatResult result =
        co_await kitChatClient().conversationManager().pinConversation(id, on);
    if (!self) co_return;
    if (result.code == 0) {
        co_await loadConversation();
    } else {
        redraw();
    }
}

QCoro::Task<> GroupProfilePage::clearHistory() {
    QPointer<GroupProfilePage> self(this);
    const bool yes = co_await showConfirmSheet(kClearConfirmText);
    if (!yes || !self) co_return;
    const ChatResult result =
        co_await kitChatClient().messageManager().clearGroupHistory(m_options.groupID);
    // The outcome is told even if the page was closed meanwhile, as the toasts need nothing from
    // it. The callback and the signal are members, so they wait for the test of self and follow
    // only a successful clearing.
    if (result.code != 0) {
        ToastUtils::toastError(result.code, result.desc);
        co_return;
    }
    ToastUtils::toastSuccess(QStringLiteral("已清空聊天记录"));
    if (!self) co_return;
    if (m_options.onHistoryCleared) m_options.onHistoryCleared();
    Q_EMIT historyCleared();
}

// The role decides what leaving means: an owner dismisses the group after the countdown, and
// everyone else quits after the plain sheet. The role is read before the question is asked, so the
// text shown matches the action taken.
QCoro::Task<> GroupProfilePage::quitOrDismiss() {
    QPointer<GroupProfilePage> self(this);
    if (isOwner()) {
        const bool yes = co_await showDelayedConfirmDialog(kDismissConfirmText);
        if (yes && self) co_await dismissGroup();
        co_return;
    }
    const bool yes = co_await showConfirmSheet(kQuitConfirmText);
    if (yes && self) co_await quitGroup();
}

// Asks nothing itself; the caller must have had the confirmation. After the co_await it uses only
// the local copy and no member, which lets it finish without the page.
QCoro::Task<> GroupProfilePage::quitGroup() {
    // Taken now: the page may be closed while the call is on its way.
    Leaving after = leaving();
    LoadingOverlay::show(QStringLiteral("正在退出..."));
    // Announced before the request goes out, so that it is already in place if word of the group's
    // end arrives before the reply. A refusal is settled in refusedLeavingGroupSettings().
    GroupGoneNotice::leaving(after.groupID);
    const ChatResult result = co_await kitChatClient().quitGroup(after.groupID);
    if (result.code != 0) {
        LoadingOverlay::dismiss();
        refusedLeavingGroupSettings(after.groupID, result);
        co_return;
    }
    // On success the overlay is left standing for onLeaveGroup() to take down.
    co_await onLeaveGroup(std::move(after));
}

// Follows quitGroup(), with two differences: the overlay goes as soon as the reply is in, whatever
// it says, and success is told with a toast. Confirmation is again the caller's task.
QCoro::Task<> GroupProfilePage::dismissGroup() {
    Leaving after = leaving();
    LoadingOverlay::show(QStringLiteral("正在解散..."));
    GroupGoneNotice::leaving(after.groupID);
    const ChatResult result = co_await kitChatClient().dismissGroup(after.groupID);
    LoadingOverlay::dismiss();
    if (result.code != 0) {
        refusedLeavingGroupSettings(after.groupID, result);
        co_return;
    }
    ToastUtils::toastSuccess(QStringLiteral("群组已解散"));
    co_await onLeaveGroup(std::move(after));
}

// Copies what the leave sequence needs out of the page. The started flag is shared rather than
// copied, so every sequence begun from this page sees the same one.
GroupProfilePage::Leaving GroupProfilePage::leaving() {
    return Leaving{m_options.groupID, m_leaving, m_options.onClose,
                   QPointer<GroupProfilePage>(this)};
}

// Static and fed by value, so it holds no reference to the page. It deletes the conversation,
// refreshes the lists and then either tells the host or opens the home page.
QCoro::Task<> GroupProfilePage::onLeaveGroup(Leaving after) {
    // The flag is tested and set before the first co_await, so a second sequence from the same
    // page returns here even while the first is still waiting for the deletion.
    if (*after.started) co_return;
    *after.started = true;
    LoadingOverlay::dismiss();
    const QString id = QStringLiteral("group_") + after.groupID;
    const ChatResult deleted =
        co_await kitChatClient().conversationManager().deleteConversation(id);
    // A failed deletion skips only this refresh. The group list below is reloaded in either case,
    // because the membership has ended regardless of what became of the conversation.
    if (deleted.code == 0) {
        if (auto* conversations = serviceLocator.get<KUIConversationViewModel>())
            conversations->refresh();
    }
    if (auto* friendship = serviceLocator.get<KUIFriendShipViewModel>())
        friendship->loadGroupListData();
    // The desktop layout drops the chat of the group also when its panel was closed meanwhile.
    if (after.onClose) {
        // A host that gave onClose does its own closing, so no home page is opened on top of it.
        after.onClose(true);
        co_return;
    }
    // Navigation starts from the page, so without a callback nothing more happens once the page is
    // gone.
    if (after.page)
        NeighbourPageRouting::pushPage(
            after.page, []() -> QWidget* { return new HomePage(1); }, QStringLiteral("/home"));
}

// Confirms first, then lets the user pick the new owner, and only then sends the request. Giving
// up at either step changes nothing.
QCoro::Task<> GroupProfilePage::transferOwner() {
    QPointer<GroupProfilePage> self(this);
    const bool yes = co_await showDelayedConfirmDialog(kTransferConfirmText);
    if (!yes || !self) co_return;
    const QString groupID = m_options.groupID;
    // The builder owns a copy of the group ID and so does not depend on the page when it is run.
    const Navigator::PageBuilder build = [groupID]() -> QWidget* {
        return new TransferGroupOwnershipPage(groupID);
    };
    const QString route = QStringLiteral("/transferGroupOwnership");
    // GCC 12: named locals before co_await (see README, Contributing)
    const QVariant chosen = co_await NeighbourPageRouting::pushPageAndWait(this, build, route);
    // Only a string result is taken as the chosen user ID; any other type, an invalid QVariant
    // included, ends the transfer without a request.
    if (!self || chosen.typeId() != QMetaType::QString) co_return;
    const QString userID = chosen.toString();
    const ChatResult result =
        co_await kitChatClient().groupManager().transferOwner(m_options.groupID, userID);
    if (result.code != 0) {
        ToastUtils::toastError(result.code, result.desc);
        co_return;
    }
    ToastUtils::toastSuccess(QStringLiteral("转让成功"));
    // The user's own role has changed with the transfer, so the group is loaded again if the page
    // is still there to show it.
    if (self) model()->loadData(m_options.groupID);
}

// Sets the nickname of the signed-in user only. An unknown own ID ends it silently, as there is no
// member to address; an empty nickname is passed on as it is.
QCoro::Task<> GroupProfilePage::setGroupNameCard(QString nameCard) {
    const auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    const QString userID = selfInfo ? selfInfo->selfUserID() : QString();
    if (userID.isEmpty()) co_return;
    QPointer<GroupProfilePage> self(this);
    const ChatResult result = co_await kitChatClient().groupManager().setMemberNameCard(
        m_options.groupID, userID, nameCard);
    if (result.code != 0) {
        ToastUtils::toastError(result.code, result.desc);
        co_return;
    }
    // m_nameCard is not changed here; it takes its new value when buildSettingsColumn() is next
    // called with one.
    if (self) model()->loadData(m_options.groupID);
}

QCoro::Task<bool> GroupProfilePage::showConfirmSheet(QString message) {
    korvane::ForwardActionSheet::Options options;
    options.message = message;
    options.dark = AppStyle::isDark();
    const KUITheme theme = AppStyle::theme();
    // The theme's caution colour is optional; plain red stands in when it is not set.
    options.actions.append({QStringLiteral("groupConfirmSheetOk"), QStringLiteral("确定"), true,
                            theme.cautionColor.value_or(QColor(Qt::red))});
    options.cancelColour = AppStyle::primary();
    const std::optional<QVariant> answer =
        co_await korvane::ForwardActionSheet::show(this, std::move(options));
    // No answer at all counts as a refusal, the same as an answer of false.
    co_return answer && answer->toBool();
}

QCoro::Task<bool> GroupProfilePage::showDelayedConfirmDialog(QString message) {
    auto* dialog = new CountdownDialogGroupSettings(message, this);
    KUIKitModalRoute::Options options;
    // Touching the area outside must not close the dialog, which leaves its two buttons as the
    // ways to answer.
    options.barrierDismissible = false;
    KUIKitModalRoute* route = KUIKitModalRoute::open(this, dialog, options);
    // When no route could be opened nobody was asked, so the caller gets a refusal and goes no
    // further.
    if (!route) co_return false;
    // The route may be gone by the time a click is handled, so the handlers hold a guarded pointer
    // instead of the raw one.
    const QPointer<KUIKitModalRoute> guard(route);
    QObject::connect(dialog->cancel, &QPushButton::clicked, route, [guard]() {
        if (guard) guard->close(false);
    });
    QObject::connect(dialog->confirm, &QPushButton::clicked, route, [guard]() {
        if (guard) guard->close(true);
    });
    const std::optional<QVariant> answer = co_await route->result();
    co_return answer && answer->toBool();
}

// The bottom sheets: 0 the name, 1 the notice, 2 the own group nickname.
QCoro::Task<> GroupProfilePage::showTextSheet(int kind) {
    QPointer<GroupProfilePage> self(this);
    // This is a reference into the model, so it is read only before the first co_await; the texts
    // taken from it are copies.
    const auto& info = model()->groupInfo();
    QString title;
    QString current;
    QString note;
    if (kind == 0) {
        title = QStringLiteral("修改群名称");
        current = info ? info->groupName.value_or(QString()) : QString();
        note = QStringLiteral("修改群名称");
    } else if (kind == 1) {
        title = QStringLiteral("修改群公告");
        current = info ? info->notification.value_or(QString()) : QString();
    } else {
        title = QStringLiteral("修改我的群昵称");
        current = m_nameCard;
        note = QStringLiteral("仅限中文、字母、数字和下划线");
    }
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("groupTextSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(
        QStringLiteral("#groupTextSheet { background: %1; border-top-left-radius: 16px;"
                       " border-top-right-radius: 16px; }")
            .arg(AppStyle::css(AppStyle::card())));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    // Matches the 24-pixel close button on the other side, so that the title is centred in the
    // sheet and not just in the space left over.
    header->addSpacing(24);
    auto* titleLabel = new QLabel(title, sheet);
    AppStyle::setFont(titleLabel, 18, QFont::DemiBold);
    titleLabel->setAlignment(Qt::AlignCenter);
    header->addWidget(titleLabel, 1);
    auto* close = new QToolButton(sheet);
    close->setObjectName(QStringLiteral("groupTextSheetClose"));
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setFixedSize(24, 24);
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(GroupPageParts::divider(0));
    auto* fieldBox = new QWidget(sheet);
    fieldBox->setObjectName(QStringLiteral("groupTextSheetBox"));
    fieldBox->setAttribute(Qt::WA_StyledBackground);
    fieldBox->setStyleSheet(
        QStringLiteral("#groupTextSheetBox { background: %1; border-radius: 8px; }")
            .arg(AppStyle::css(QColor(0xF2, 0xF3, 0xF5))));
    auto* boxRow = new QVBoxLayout(fieldBox);
    boxRow->setContentsMargins(12, 8, 12, 8);
    // Exactly one of the two is created, the area for the notice and the line for the name and the
    // nickname. Later steps test area to tell which one is in use.
    QLineEdit* line = nullptr;
    QPlainTextEdit* area = nullptr;
    if (kind == 1) {
        area = new NoticeFieldGroupSettings(fieldBox);
        area->setObjectName(QStringLiteral("groupTextSheetField"));
        area->setFrameShape(QFrame::NoFrame);
        AppStyle::setFont(area, 16);
        area->setPlainText(current);
        area->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        boxRow->addWidget(area);
    } else {
        line = new QLineEdit(fieldBox);
        line->setObjectName(QStringLiteral("groupTextSheetField"));
        line->setFrame(false);
        line->setText(current);
        AppStyle::setFont(line, 16);
        line->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        boxRow->addWidget(line);
    }
    column->addWidget(fieldBox);
    if (!note.isEmpty()) column->addWidget(GroupPageParts::greyLabel(note, 14));
    auto* ok = new QPushButton(QStringLiteral("确定"), sheet);
    ok->setObjectName(QStringLiteral("groupTextSheetOk"));
    ok->setMinimumHeight(48);
    ok->setCursor(Qt::PointingHandCursor);
    column->addWidget(ok);
    auto paintOk = [ok]() {
        QColor fill = AppStyle::primary();
        // The button has its own style sheet, so its disabled look is painted by hand with half
        // the opacity; paintOk() must therefore run after each change of the enabled state.
        if (!ok->isEnabled()) fill.setAlphaF(0.5);
        AppStyle::setStyleSheet(
            ok, QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                               " border-radius: 12px; font-size: 16px; }")
                    .arg(AppStyle::css(fill)));
    };
    // Only a notice locks the button while its text is blank. A blank name is turned down on the
    // click instead, and a blank nickname goes through and clears the current one.
    if (area) {
        auto follow = [ok, area, paintOk]() {
            ok->setEnabled(!area->toPlainText().trimmed().isEmpty());
            paintOk();
        };
        QObject::connect(area, &QPlainTextEdit::textChanged, ok, follow);
        // The text was filled in before the connection was made, so the starting state has to be
        // set by a call.
        follow();
    } else {
        paintOk();
    }
    KUIKitModalRoute::Options options;
    options.placement = KUIKitModalRoute::Placement::bottom;
    KUIKitModalRoute* route = KUIKitModalRoute::open(this, sheet, options);
    if (!route) co_return;
    const QPointer<KUIKitModalRoute> guard(route);
    // Closes without a value, which arrives below as no answer and leaves everything unchanged.
    QObject::connect(close, &QToolButton::clicked, route, [guard]() {
        if (guard) guard->close();
    });
    QObject::connect(ok, &QPushButton::clicked, route, [guard, line, area, kind]() {
        if (!guard) return;
        // Blanks at both ends are dropped before the test and before handing the text on, so a
        // name of spaces alone counts as empty.
        const QString text = (area ? area->toPlainText() : line->text()).trimmed();
        // An empty name changes nothing and keeps the sheet open.
        if (kind == 0 && text.isEmpty()) return;
        guard->close(text);
    });
    const std::optional<QVariant> answer = co_await route->result();
    // Both tests are needed: the page may have been deleted while the sheet was open, and a sheet
    // closed without a value has nothing to save.
    if (!self || !answer) co_return;
    const QString text = answer->toString();
    // The name and the notice are saved by the model, the nickname by the page's own request. The
    // text is sent even if it was not changed.
    if (kind == 0) {
        model()->setGroupName(text);
    } else if (kind == 1) {
        model()->setGroupNotification(text);
    } else {
        setGroupNameCard(text);
    }
}
