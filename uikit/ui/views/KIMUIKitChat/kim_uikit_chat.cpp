/*
 * Builds one chat's screen as a column of app bar, join-request banner, message list, multi-select
 * panel and input area around a view model made for that chat. startChat creates the view model
 * and buildBody the widgets that read it. setParams either updates the open chat or, when the
 * conversation ID changes, tears both down and starts again. The input controller and the drop
 * area survive such a switch, so the old input box must let go of the shared document first.
 * Changes in the global or the chat's model come back through refreshBody, while group events go
 * through handleGroupEvent.
 */
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_group_listener_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "chat_client.h"
#include "clock.h"
#include "data_services/core/kim_uikit_extensions.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "group_manager.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/views/KIMUIKitChat/kim_uikit_multi_select_panel.h"
#include "ui/views/KIMUIKitChat/kim_uikit_send_file.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

KUITheme currentThemeChat() {
    // Without a registered theme model the default theme is used, so building the screen does not
    // depend on that service.
    if (auto* model = serviceLocator.get<KUIThemeViewModel>()) return model->theme();
    return KUITheme::defaultTheme();
}

// The banner is a button-like bar: a click anywhere calls the handler.
class JoinRequestBanner : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    // The banner takes its taps: they are not taps on the screen's background.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // Qt sends the release to the widget that took the press, so accepting the press above is also
    // what brings the click here.
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onClick) onClick();
    }
};

}  // namespace

// The controller is created first, as a child of the screen, because startChat hands it to the
// widgets it builds. The two shared models come from the service locator and may be null, so each
// use of them is guarded.
KIMUIKitChat::KIMUIKitChat(KIMUIKitChatParams params, QWidget* parent)
    : QWidget(parent),
      m_params(std::move(params)),
      m_inputController(new KIMUIKitInputTextFieldController(this)),
      m_global(serviceLocator.get<KUIChatGlobalModel>()),
      m_groupListener(serviceLocator.get<KUIGroupListenerModel>()) {
    setObjectName(QStringLiteral("chatScreen"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (m_global)
        connect(m_global, &KUIChatGlobalModel::changed, this, [this]() { refreshBody(); });
    if (m_groupListener) {
        connect(m_groupListener, &KUIGroupListenerModel::changed, this,
                [this]() { handleGroupEvent(); });
    }
    startChat();
    Clock::singleShot(500, this, [this]() { updateDraft(); });
    QTimer::singleShot(0, this, [this]() { updateJoinInGroupCallWidget(); });
}

KIMUIKitChat::~KIMUIKitChat() {
    // Nothing redraws a screen that is going away.
    if (m_global) m_global->disconnect(this);
    if (m_groupListener) m_groupListener->disconnect(this);
    if (m_model) m_model->disconnect(this);
    // The list and its model go before the view model they read.
    delete m_list;
    m_list = nullptr;
    m_listModel.reset();
    // An input box keeps its draft through the command controller's document on the way out, so
    // every widget (also one a chat switch left for later deletion) goes before the controller,
    // an older child of this screen.
    m_inputArea = nullptr;
    const QList<QWidget*> widgets = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* widget : widgets) delete widget;
    // Disposed last, when no widget is left that could read it. The object itself goes with the
    // members, before the base class deletes the remaining children such as the input controller.
    if (m_model) m_model->dispose();
}

// An explicit conversation ID wins. Otherwise type 1 takes the user ID and every other type the
// group ID, and a missing one gives an empty string, which callers have to expect.
QString KIMUIKitChat::convID() const {
    if (!m_params.conversationID.isEmpty()) return m_params.conversationID;
    const ChatConversation& c = m_params.conversation;
    return (c.type == 1 ? c.userID : c.groupID).value_or(QString());
}

ConvType KIMUIKitChat::convType() const {
    // Every type other than 1 counts as a group, matching the choice of ID in convID.
    return m_params.conversation.type == 1 ? ConvType::c2c : ConvType::group;
}

QString KIMUIKitChat::title() const {
    // An empty name is treated like a missing one, so the title moves on to the conversation's
    // name and then to the default.
    if (m_params.showName && !m_params.showName->isEmpty()) return *m_params.showName;
    if (!m_params.conversation.showName.isEmpty()) return m_params.conversation.showName;
    return kDefaultTitle;
}

QString KIMUIKitChat::groupIDForEvents() const {
    // Group events are matched by this ID, which can differ from convID when the parameters name a
    // group of their own.
    return m_params.groupID.value_or(convID());
}

// The order matters: the view model is configured before buildBody, since the widgets made there
// take its pointer and refreshBody reads it at once. The drop area is kept over a chat switch and
// is pointed at the new model here, because the old one has already been destroyed.
void KIMUIKitChat::startChat() {
    m_model = std::make_unique<KUIChatSeparateViewModel>();
    KUIChatSeparateViewModel* model = m_model.get();
    // The handler is copied into the callback, so new parameters for the same chat do not replace
    // it; only the next startChat does.
    const auto onTapAvatar = m_params.onTapAvatar;
    model->setOnTapAvatar([onTapAvatar](const QString& userID) {
        // Taps from the reaction panels carry no position of their own: the pointer's.
        if (onTapAvatar) onTapAvatar(userID, QCursor::pos(), QString());
    });
    model->setChatConfig(m_params.chatConfig);
    model->setLifeCycle(m_params.lifeCycle);
    // Typing notices are a matter of one-to-one chats, so the feature is off for groups.
    model->setIsTypingFeatureOn(convType() == ConvType::c2c);
    connect(model, &KUIChatSeparateViewModel::changed, this, [this]() { refreshBody(); });
    buildBody();
    // One drop area for the screen's whole life; it follows the chat that is shown.
    if (!m_dropArea) {
        m_dropArea = new KIMUIKitFileDropArea(this, model, m_params.conversation, convType());
    } else {
        m_dropArea->setModel(model);
        m_dropArea->setConversation(m_params.conversation, convType());
    }
    // Started once per view model, after this frame; the first page 100 ms later.
    QPointer<KUIChatSeparateViewModel> guard(model);
    const ConvType type = convType();
    const QString target = convID();
    const std::optional<QString> groupID = m_params.groupID;
    QPointer<KIMUIKitInputTextFieldController> controller(m_inputController);
    QTimer::singleShot(0, model, [guard, type, target, groupID, controller]() {
        if (!guard) return;
        guard->initForEachConversation(
            type, target,
            [controller](const QString& text) {
                if (controller) controller->setTextField(text);
            },
            groupID);
    });
    Clock::singleShot(kFirstPageDelayMs, model, [guard]() {
        if (guard) guard->loadChatRecord(kFirstPageCount);
    });
}

void KIMUIKitChat::setParams(KIMUIKitChatParams params) {
    // Has to be compared before the move below overwrites the old parameters. The conversationID
    // field alone decides whether this is another chat.
    const bool switched = params.conversationID != m_params.conversationID;
    m_params = std::move(params);
    // The drag overlay names the chat as it is now (also when the same chat got its name later).
    if (m_dropArea) m_dropArea->setConversation(m_params.conversation, convType());
    if (!switched) {
        if (m_model) {
            m_model->setChatConfig(m_params.chatConfig);
            m_model->setLifeCycle(m_params.lifeCycle);
        }
        if (m_list) {
            m_list->setGroundOverride(m_params.listGround);
            // New renderers (a text size or colours changed) redraw the open chat's rows.
            KIMUIKitHistoryMessageListParams listParams = m_list->params();
            listParams.messageItemBuilder = m_params.messageItemBuilder;
            m_list->setParams(std::move(listParams));
        }
        refreshBody();
        return;
    }
    if (m_global) m_global->clearCurrentConversation();
    // Must run while m_inputArea still points to the old box, as buildBody clears that pointer and
    // schedules the widget for deletion.
    leaveInputConversation();
    // The replaced chat stops (mute polling, listeners) before the next one starts.
    delete m_list;
    m_list = nullptr;
    // The list model was built on the view model, so it goes after the list that shows it and
    // before the view model is disposed.
    m_listModel.reset();
    if (m_model) m_model->dispose();
    m_model.reset();
    startChat();
    QPointer<KIMUIKitChat> self(this);
    // startChat has replaced the input area and the list by now, so focus, scroll position and
    // draft go to the new chat.
    Clock::singleShot(50, this, [this]() {
        updateDraft();
        if (m_inputArea) m_inputArea->setFocus();
        if (m_list) m_list->setOffsetFromBottom(0);
        updateJoinInGroupCallWidget();
    });
}

void KIMUIKitChat::leaveInputConversation() {
    // The input box of the replaced chat is deleted later, but shares the command controller's
    // document with the next one: it saves its draft now and lets go of the document, which the
    // next chat starts empty (its own draft comes through the box it makes).
    if (m_inputArea) {
        // findChildren does not return the widget it is called on, so an input area that is itself
        // a text field is added by hand.
        QList<KIMUIKitInputTextField*> boxes = m_inputArea->findChildren<KIMUIKitInputTextField*>();
        if (auto* box = qobject_cast<KIMUIKitInputTextField*>(m_inputArea)) boxes.prepend(box);
        for (KIMUIKitInputTextField* box : boxes) box->leaveConversation();
    }
    // Cleared only after the boxes have left: the other way round they would save an empty draft.
    if (QTextDocument* document = m_inputController->textDocument()) document->clear();
}

void KIMUIKitChat::buildBody() {
    // Clear what a previous chat left.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    m_appBar = nullptr;
    m_customAppBar = nullptr;
    m_inputArea = nullptr;
    m_multiSelect = nullptr;
    const KUITheme theme = currentThemeChat();

    // A custom bar replaces the built-in one even if its factory returns null; the screen then has
    // no bar. m_appBar stays null in both cases, which refreshBody checks before setting the name.
    if (m_params.customAppBar) {
        m_customAppBar = m_params.customAppBar(this);
        if (m_customAppBar) m_column->addWidget(m_customAppBar);
    } else {
        m_appBar = new KIMUIKitAppBar(m_model.get(), convID(), title(), m_params.appBarSettings,
                                      false, this);
        m_appBar->setFixedHeight(m_appBar->sizeHint().height());
        m_column->addWidget(m_appBar);
    }

    auto* banner = new JoinRequestBanner(this);
    banner->setObjectName(QStringLiteral("joinRequestBanner"));
    banner->setFixedHeight(36);
    // Without auto-fill a plain child widget does not paint its palette's window colour, and the
    // banner would have no background.
    banner->setAutoFillBackground(true);
    QPalette palette = banner->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xF8, 0xE1));
    banner->setPalette(palette);
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->addStretch();
    m_bannerText = new QLabel(banner);
    m_bannerText->setObjectName(QStringLiteral("joinRequestCount"));
    QFont small = m_bannerText->font();
    KUITextScale::setFont(m_bannerText, small, 12);
    bannerRow->addWidget(m_bannerText);
    bannerRow->addSpacing(12);
    auto* deal = new QLabel(QStringLiteral("去处理"), banner);
    deal->setObjectName(QStringLiteral("joinRequestDeal"));
    KUITextScale::setFont(deal, small, 12);
    deal->setStyleSheet(QStringLiteral("color:%1;")
                            .arg(theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF)).name()));
    bannerRow->addWidget(deal);
    bannerRow->addStretch();
    // Parameters are read at the time of the click, so a handler passed later for the same chat
    // takes effect without a rebuild.
    banner->onClick = [this]() {
        if (m_params.onDealWithGroupApplication) m_params.onDealWithGroupApplication(convID());
    };
    m_banner = banner;
    m_column->addWidget(m_banner);

    m_listModel = std::make_unique<KIMUIKitHistoryMessageListModel>(m_global, m_model.get());
    KIMUIKitHistoryMessageListParams listParams;
    listParams.messageItemBuilder = m_params.messageItemBuilder;
    listParams.toolTipsConfig = m_params.toolTipsConfig;
    listParams.textFieldController = m_inputController;
    listParams.onTapAvatar = m_params.onTapAvatar;
    // Mentioning a sender from the list is the input box's (its controller's long-press entry).
    const QPointer<KIMUIKitInputTextFieldController> input(m_inputController);
    const auto mention = m_params.onMentionSender;
    listParams.onMentionSender = [input, mention](const QString& userID, const QString& nickName) {
        // The controller takes the name first and the ID second, the reverse of this callback. It
        // is held weakly because the list keeps the callback; the screen's own handler runs after
        // the mention.
        if (input) input->longPressToAt(nickName, userID);
        if (mention) mention(userID, nickName);
    };
    listParams.customMessageHoverBarOnDesktop = m_params.customMessageHoverBarOnDesktop;
    listParams.enableMessageMenu = m_params.chatConfig.enableMessageMenu;
    listParams.mentionSenderOnReply = m_params.chatConfig.mentionSenderOnReply;
    listParams.showReactions = m_params.chatConfig.enableReactions;
    listParams.groupAtInfoList = m_params.groupAtInfoList;
    listParams.conversation = m_params.conversation;
    listParams.initFindingMsg = m_params.initFindingMsg;
    m_list = new KIMUIKitHistoryMessageList(m_listModel.get(), listParams, this);
    m_list->setGroundOverride(m_params.listGround);
    // Lets eventFilter see presses on the list, which would not reach the screen's mousePressEvent
    // if the list accepts them.
    m_list->installEventFilter(this);
    // Only the list has a stretch factor, so it takes the height the other rows leave.
    m_column->addWidget(m_list, 1);

    m_multiSelect = new MultiSelectPanel(m_model.get(), kForwardLimit, convType(), this);
    m_column->addWidget(m_multiSelect);
    if (m_params.inputAreaFactory) {
        m_inputArea = m_params.inputAreaFactory(m_model.get(), m_inputController, this);
        if (m_inputArea) m_column->addWidget(m_inputArea);
    }
    // Sets the first visibility of the banner, the multi-select panel and the input area, which
    // have just been added without regard to the chat's state.
    refreshBody();
}

// Counts this chat's applications with handle status 0. The result is 0 outside groups and also
// when nobody handles a click, since the banner would then lead nowhere. It checks the
// conversationType parameter, a different field from the one convType reads.
int KIMUIKitChat::pendingJoinRequestCount() const {
    if (m_params.conversationType != ConvType::group || !m_params.onDealWithGroupApplication ||
        !m_global)
        return 0;
    int count = 0;
    for (const GroupApplication& application : m_global->groupApplicationList())
        if (application.groupID == convID() && application.handleStatus == 0) ++count;
    return count;
}

void KIMUIKitChat::refreshBody() {
    // There is no view model between the teardown in setParams and the next startChat.
    if (!m_model) return;
    const int pending = pendingJoinRequestCount();
    if (m_banner) {
        m_bannerText->setText(QString::number(pending) + QStringLiteral(" 条入群请求"));
        m_banner->setVisible(pending > 0);
    }
    const bool multi = m_model->isMultiSelect();
    // The multi-select panel and the input area take turns: one is hidden whenever the other is
    // shown.
    if (m_multiSelect) m_multiSelect->setVisible(multi);
    if (m_inputArea) m_inputArea->setVisible(!multi);
    if (m_appBar && m_params.showName) m_appBar->setShowName(title());
}

// Takes an event meant for this chat's group out of the shared listener and applies it on the next
// turn of the event loop. Events for other groups are left in place, so the screen they concern
// can still pick them up.
void KIMUIKitChat::handleGroupEvent() {
    if (!m_groupListener || !m_model) return;
    // A copy, because the listener's slot is emptied below. If that signals a change again, the
    // nested call finds no event and returns.
    const std::optional<NeedUpdate> event = m_groupListener->needUpdate();
    if (!event || event->groupID != groupIDForEvents()) return;
    m_groupListener->setNeedUpdate(std::nullopt);  // handled once, here
    QPointer<KIMUIKitChat> self(this);
    const NeedUpdate update = *event;
    QTimer::singleShot(0, this, [this, update]() {
        KUIChatSeparateViewModel* model = m_model.get();
        if (!model) return;
        const QString groupID = groupIDForEvents();
        switch (update.updateType) {
            case UpdateType::groupInfo:
                // With change flag 8 the event itself carries the mute state, so no reload is
                // needed; data that is not a bool counts as not muted. Any other flag loads the
                // group info again.
                if (update.changeFlag == 8) {
                    const bool muted =
                        std::holds_alternative<bool>(update.data) && std::get<bool>(update.data);
                    model->setAllMutedOverride(muted);
                    if (model->groupInfo()) {
                        // The stored info is changed through a copy and set as a whole, so it
                        // agrees with the override.
                        GroupInfo info = *model->groupInfo();
                        info.isAllMuted = muted;
                        model->setGroupInfo(info);
                    }
                } else {
                    model->loadGroupInfo(groupID);
                }
                break;
            case UpdateType::memberEnter:
                if (const auto* members = std::get_if<QList<GroupMemberInfo>>(&update.data))
                    model->processGroupMemberListEnter(*members);
                break;
            case UpdateType::memberLeave:
                if (const auto* members = std::get_if<QList<GroupMemberInfo>>(&update.data))
                    model->processGroupMemberListLeave(*members);
                break;
            case UpdateType::memberInfoChanged:
                // Changes that come with the event are applied directly. Without them it is
                // unknown who changed, so the member list and the user's own entry are both loaded
                // again.
                if (const auto* changes = std::get_if<QList<GroupMemberChangeInfo>>(&update.data)) {
                    model->processGroupMemberInfoChanged(*changes);
                } else {
                    model->loadGroupMemberList(groupID);
                    model->loadSelfMemberInfo(groupID);
                }
                break;
            default:
                break;
        }
    });
}

// Fetches a topic's saved draft and puts it in the input box. It applies only to conversation IDs
// with the topic marker and a known group. The ID and group are copied to locals, since the
// parameters may be replaced during the wait. An empty or missing draft leaves the box untouched.
QCoro::Task<> KIMUIKitChat::updateDraft() {
    const QString id = m_params.conversation.conversationID;
    if (!id.contains(kTopicMarker) || !m_params.groupID) co_return;
    QPointer<KIMUIKitChat> self(this);
    const QString groupID = *m_params.groupID;
    const QList<QString> topicIDs{id};
    const ChatValueResult<QList<TopicInfoResult>> topics =
        co_await kitChatClient().groupManager().getTopicInfoList(groupID, topicIDs);
    // Another chat may have taken this one's place meanwhile: its draft is not this one's.
    if (!self || m_params.conversation.conversationID != id) co_return;
    if (!topics.ok() || !topics.data || topics.data->isEmpty()) co_return;
    const std::optional<TopicInfo>& topic = topics.data->first().topicInfo;
    if (topic && topic->draftText && !topic->draftText->isEmpty())
        m_inputController->setTextField(*topic->draftText);
}

// Asks the extension provider for a group's call bar and places it in the column. A null answer is
// valid and removes the bar shown before; an exception is logged and leaves that bar as it is.
QCoro::Task<> KIMUIKitChat::updateJoinInGroupCallWidget() {
    const QString target = convID();
    if (convType() != ConvType::group || target.isEmpty()) co_return;
    QPointer<KIMUIKitChat> self(this);
    QVariantMap parameters;
    parameters.insert(QStringLiteral("GroupId"), target);
    QWidget* widget = nullptr;
    try {
        // GCC 12: named locals before co_await (see README, Contributing)
        const QString extensionID = KIMUIKitExtensions::kJoinInGroup;
        // Made without a parent: the screen may go while the provider works, and the bar is
        // placed (and so parented) only when the screen is still there for it.
        widget = co_await KIMUIKitExtensions::getExtension(extensionID, parameters, nullptr);
    } catch (const std::exception& error) {
        KorvaneCloudChatLog::i(QStringLiteral("Update join in group call widget error: ") +
                               QString::fromUtf8(error.what()));
        co_return;
    } catch (...) {
        KorvaneCloudChatLog::i(QStringLiteral("Update join in group call widget error: unknown"));
        co_return;
    }
    // The screen is checked first, as convID needs a living object. A bar that arrives too late
    // has no parent to delete it, so it is deleted here.
    if (!self || convID() != target) {
        delete widget;
        co_return;
    }
    // A provider may return the bar already on show; replacing it would delete the widget being
    // inserted.
    if (widget == m_groupCallWidget.data()) co_return;
    if (m_groupCallWidget) m_groupCallWidget->deleteLater();
    m_groupCallWidget = widget;
    if (!widget) co_return;
    // Centred under the join-request banner, above the list.
    const int at = m_banner ? m_column->indexOf(m_banner) + 1 : 0;
    m_column->insertWidget(at, widget, 0, Qt::AlignHCenter);
    widget->show();
}

QWidget* KIMUIKitChat::sendFileOverlay() const {
    return m_dropArea ? m_dropArea->overlay() : nullptr;
}

void KIMUIKitChat::resizeEvent(QResizeEvent*) {
    // buildBody does not add the overlay to the column, so its size has to follow the screen here.
    if (QWidget* overlay = sendFileOverlay()) overlay->setGeometry(rect());
}

void KIMUIKitChat::mousePressEvent(QMouseEvent* event) {
    // Reached by presses that no child widget took; a left one closes the input panels.
    if (event->button() == Qt::LeftButton) m_inputController->hideAllPanel();
    event->accept();
}

bool KIMUIKitChat::eventFilter(QObject* watched, QEvent* event) {
    // Only looks: the list still handles the press as it would.
    if (watched == m_list && m_list != nullptr && event->type() == QEvent::MouseButtonPress) {
        // The position is relative to the list, the watched widget, and that is what
        // isFreeListArea expects.
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && isFreeListArea(press->position().toPoint()))
            m_inputController->hideAllPanel();
    }
    return QWidget::eventFilter(watched, event);
}

// Tells whether a press at this point of the list hits nothing that reacts to it, so that it may
// close the input panels. Space without a row is always free; within a row the answer depends on
// the row's kind and its drawn parts.
bool KIMUIKitChat::isFreeListArea(const QPoint& pos) const {
    if (m_list == nullptr) return false;
    // In multi-select a tap on a row checks it.
    if (m_model && m_model->isMultiSelect()) return m_list->rowAt(pos) < 0;
    const int row = m_list->rowAt(pos);
    if (row < 0) return true;
    // The item's rectangles are relative to its row: a press at (30, 250) on a row starting at (0,
    // 200) is tested as (30, 50).
    const QPoint local = pos - m_list->rowRect(row).topLeft();
    using Kind = KIMUIKitHistoryMessageListItem::Kind;
    const KIMUIKitHistoryMessageListItem::Geometry& g = m_list->geometryOf(row);
    // A recall notice reacts only on its link, so without link text the whole row is free.
    if (g.kind == Kind::recall) return g.linkText.isEmpty() || !g.linkRect.contains(local);
    if (g.kind != Kind::bubble) return true;
    if (g.avatar.contains(local) || g.bubble.contains(local)) return false;
    // The status area counts only while a mark is drawn there; otherwise its rectangle is empty
    // space.
    if (g.mark != KIMUIKitHistoryMessageListItem::Mark::none && g.status.contains(local))
        return false;
    for (const auto& strip : g.below) {
        if (strip.rect.contains(local)) return false;
    }
    return true;
}
