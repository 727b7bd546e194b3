/*
 * Fills one pane with a conversation list or a search page on the left, a drag strip, and the chat
 * or a placeholder on the right, with a profile panel that slides over the chat's right edge.
 * m_viewConversation keeps what the owner last passed in, while m_current is what the pane shows,
 * and the two can differ after a tap in the list. Changes of conversation go through makeCurrent,
 * which updates the list's selection, rebuilds the chat when needed and then refreshes the side
 * panel. Search and profile are two flags whose setters rebuild the list column or start the slide
 * only when the value changes.
 */
#include "conversation_and_chat.h"

#include "base_widgets/drop_shadow.h"
#include "empty_widget.h"
#include "home_page_wide_screen.h"
#include "split_page_parts.h"
#include "src/chat.h"
#include "src/conversation.h"
#include "src/error_screen.h"
#include "src/group_profile/group_profile_page.h"
#include "src/provider/default_theme_data.h"
#include "src/search.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "theme/kui_default_colors.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <exception>

namespace {

// One builder is shared by all panes in the process, and the returned reference lets the setter
// replace it. While it is empty, rebuildChat makes a real Chat.
ConversationAndChat::ChatBuilder& chatBuilderConversationAndChat() {
    static ConversationAndChat::ChatBuilder builder;
    return builder;
}

// Same arrangement for the side panel's content: buildSideContent tries this builder before
// choosing between the user and the group profile.
ConversationAndChat::ChatBuilder& sideBuilderConversationAndChat() {
    static ConversationAndChat::ChatBuilder builder;
    return builder;
}

void debugLineConversationAndChat(const QString& text) {
    qDebug().noquote() << text;
}

// Runs the kit's popup reset; a failure is only written, with `prefix` in front.
void resetPopupConversationAndChat(const QString& prefix) {
    try {
        KUIKitWidePopup::resetStatus();
    } catch (const std::exception& error) {
        debugLineConversationAndChat(prefix + QString::fromUtf8(error.what()));
    } catch (...) {
        debugLineConversationAndChat(prefix + QStringLiteral("unknown error"));
    }
}

// Gives a missing conversation the text "null", so setConversation can log and compare two
// optionals as plain strings. Going from no conversation to no conversation therefore counts as
// unchanged.
QString idTextConversationAndChat(const std::optional<ChatConversation>& conversation) {
    return conversation ? conversation->conversationID : QStringLiteral("null");
}

// The raw user ID of a one-to-one record: its userID, else its ID after "c2c_".
QString peerIDConversationAndChat(const ChatConversation& conversation) {
    // An empty userID counts as missing. Without one, "c2c_alice" and "C2C_alice" both give
    // "alice", since the prefix is matched without regard to case, and an ID without the prefix
    // gives an empty string, which openProfile replaces with the ID it was handed.
    if (conversation.userID && !conversation.userID->isEmpty()) return *conversation.userID;
    const QString prefix = QStringLiteral("c2c_");
    if (conversation.conversationID.startsWith(prefix, Qt::CaseInsensitive)) {
        return conversation.conversationID.mid(prefix.size());
    }
    return {};
}

// The raw group ID of a group record: its groupID, else its ID after "group_".
QString groupIDConversationAndChat(const ChatConversation& conversation) {
    // Works like the one-to-one case: with no usable groupID, "group_42" gives "42", and an ID
    // without the prefix gives an empty string.
    if (conversation.groupID && !conversation.groupID->isEmpty()) return *conversation.groupID;
    const QString prefix = QStringLiteral("group_");
    if (conversation.conversationID.startsWith(prefix, Qt::CaseInsensitive)) {
        return conversation.conversationID.mid(prefix.size());
    }
    return {};
}

// A widget leaves the tree at once (so nothing finds it any more) and is deleted later: it may
// be the one whose callback is running.
// The 4 px strip between the list and the chat: dragging it sideways resizes the list.
class ListResizeHandleConversationAndChat : public QWidget {
public:
    ListResizeHandleConversationAndChat(std::function<void(double)> onDrag, QWidget* parent)
        : QWidget(parent), m_onDrag(std::move(onDrag)) {
        setObjectName(QStringLiteral("listResizeHandle"));
        setFixedWidth(ConversationAndChat::kHandleWidth);
        setCursor(Qt::SplitHCursor);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        m_dragging = true;
        // Positions are taken in global coordinates because the strip itself moves as the list is
        // resized; local ones would shift under the pointer during the drag.
        m_lastX = event->globalPosition().x();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging) return;
        const double x = event->globalPosition().x();
        const double delta = x - m_lastX;
        // The last position moves on with each event, so the callback gets steps rather than a
        // total: moves from 100 to 104 to 110 report 4 and then 6.
        m_lastX = x;
        if (delta != 0 && m_onDrag) m_onDrag(delta);
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        m_dragging = false;
        event->accept();
    }

private:
    std::function<void(double)> m_onDrag;
    bool m_dragging = false;
    double m_lastX = 0;
};

}  // namespace

// The chat fills the area; the side panel rides over its right edge.
class ConversationAndChat::ChatArea : public QWidget {
public:
    ChatArea(ConversationAndChat* pane, QWidget* parent) : QWidget(parent), m_pane(pane) {
        setObjectName(QStringLiteral("chatArea"));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The area has no layout of its own, so each resize must place both the chat and the panel
        // by hand; without this call they would keep their old geometry.
        m_pane->placeSidePanel();
    }

private:
    ConversationAndChat* m_pane;
};

// The conversation is copied into m_viewConversation and then moved into m_current, so the copy
// has to come first, and members are initialised in the order the class declares them. The body
// sets up the column's layout, the panel's layout and the slide before the first rebuild calls,
// which rely on them.
ConversationAndChat::ConversationAndChat(std::optional<ChatConversation> conversation,
                                         QWidget* parent)
    : QWidget(parent),
      m_controller(new KIMUIKitConversationController(this)),
      m_viewConversation(conversation),
      m_current(std::move(conversation)),
      m_listColumn(new QWidget(this)),
      m_handle(new ListResizeHandleConversationAndChat([this](double delta) { dragListBy(delta); },
                                                       this)),
      m_right(new QStackedWidget(this)),
      m_empty(new EmptyWidget({}, {}, m_right)),
      m_chatArea(new ChatArea(this, m_right)),
      m_sidePanel(new QWidget(m_chatArea)),
      m_slide(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("conversationAndChat"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_listColumn->setObjectName(QStringLiteral("conversationListColumn"));
    applyListWidth();
    // Larger text widens the column with it, so the names keep their room beside the time.
    connect(&KUITextScale::instance(), &KUITextScale::changed, this,
            &ConversationAndChat::applyListWidth);
    auto* column = new QVBoxLayout(m_listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addWidget(m_listColumn);
    row->addWidget(m_handle);
    row->addWidget(m_right, 1);

    m_right->addWidget(m_empty);
    m_right->addWidget(m_chatArea);

    m_sidePanel->setObjectName(QStringLiteral("profileSidePanel"));
    m_sidePanel->setAutoFillBackground(true);
    auto* sideLayout = new QVBoxLayout(m_sidePanel);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    DropShadow::Spec shadow;
    shadow.blurRadius = 10;
    shadow.offset = QPointF(-2, -2);
    shadow.color = QColor::fromRgba(KUIColors::kBorderGrey);
    DropShadow::attach(m_sidePanel, shadow);

    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    // The animation drives m_panelRight and placeSidePanel reads it, so a resize in the middle of
    // a slide puts the panel at its current offset.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_panelRight = value.toDouble();
        placeSidePanel();
    });

    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
            &ConversationAndChat::applyTheme);
    applyTheme();
    rebuildListColumn();
    rebuildChat();
    updateSidePanel();
}

ConversationAndChat::~ConversationAndChat() = default;

// Null while the search page takes the list column, because rebuildListColumn keeps only one of
// the two pages.
Conversation* ConversationAndChat::conversationPage() const {
    return m_conversationPage;
}

Search* ConversationAndChat::searchPage() const {
    return m_searchPage;
}

void ConversationAndChat::setChatBuilderForTests(ChatBuilder builder) {
    chatBuilderConversationAndChat() = std::move(builder);
}

void ConversationAndChat::setSideContentBuilderForTests(ChatBuilder builder) {
    sideBuilderConversationAndChat() = std::move(builder);
}

// Null for the placeholder, for the error screen and for a builder's widget that is not a Chat.
// makeCurrent relies on this to try again after a failed build, even when the conversation is the
// same.
Chat* ConversationAndChat::chat() const {
    return qobject_cast<Chat*>(m_chatPart.data());
}

void ConversationAndChat::applyTheme() {
    const KUITheme theme = AppStyle::theme();
    QPalette handle = m_handle->palette();
    handle.setColor(QPalette::Window, AppStyle::weakDivider());
    m_handle->setPalette(handle);
    QPalette side = m_sidePanel->palette();
    side.setColor(QPalette::Window, theme.wideBackgroundColor.value_or(QColor(Qt::white)));
    m_sidePanel->setPalette(side);
}

void ConversationAndChat::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeSidePanel();
}

void ConversationAndChat::setConversation(const std::optional<ChatConversation>& conversation) {
    // The old value is copied before it is overwritten, because the ID comparison further down
    // needs both.
    const std::optional<ChatConversation> old = m_viewConversation;
    m_viewConversation = conversation;
    debugLineConversationAndChat(QStringLiteral("ConversationAndChat didUpdateWidget: oldID=") +
                                 idTextConversationAndChat(old) + QStringLiteral(", newID=") +
                                 idTextConversationAndChat(conversation));
    // Runs before the comparison, so an unchanged ID still takes effect: if the user tapped
    // another chat in the list and the owner passes the earlier conversation again, the pane goes
    // back to it while search and profile stay as they are.
    makeCurrent(conversation);
    // Compares with what the owner passed last time, not with what is shown, and looks at the ID
    // only; a new name alone does not close search or the profile.
    if (idTextConversationAndChat(old) == idTextConversationAndChat(conversation)) {
        debugLineConversationAndChat(
            QStringLiteral("ConversationAndChat ID unchanged, keeping search state: ") +
            (m_isShowSearch ? QStringLiteral("true") : QStringLiteral("false")));
        if (!m_isShowSearch) {
            resetPopupConversationAndChat(
                QStringLiteral("ConversationAndChat resetStatus fallback error: "));
        }
        return;
    }
    debugLineConversationAndChat(
        QStringLiteral("ConversationAndChat resetting search state because ID changed"));
    resetPopupConversationAndChat(QStringLiteral("Error resetting popup status: "));
    setShowProfile(false);
    setShowSearch(false);
}

double ConversationAndChat::clampListWidth(double width) {
    return std::clamp(width, kMinListWidth, kMaxListWidth);
}

void ConversationAndChat::dragListBy(double delta) {
    // m_listWidth is kept without text scaling, so the pointer's step is divided by the growth
    // first: at a growth of 1.25, a 10 px drag adds 8. The width is clamped at each step, so
    // movement beyond a limit is dropped and the list responds as soon as the pointer turns back.
    m_listWidth = clampListWidth(m_listWidth + delta / KUITextScale::growth());
    applyListWidth();
}

void ConversationAndChat::applyListWidth() {
    m_listColumn->setFixedWidth(KUITextScale::grown(m_listWidth));
}

// Distance of the panel's right edge from the chat area's right edge: 0 is flush, and a negative
// value puts the panel partly or wholly past the edge.
int ConversationAndChat::sidePanelRight() const {
    return qRound(m_panelRight);
}

void ConversationAndChat::makeCurrent(std::optional<ChatConversation> conversation) {
    // The same conversation under the same name keeps its chat page (and what it loaded).
    const bool sameChat = m_current && conversation &&
                          m_current->conversationID == conversation->conversationID &&
                          m_current->showName == conversation->showName;
    // sameChat has to be worked out before this line replaces the old value, and the steps below
    // read the new m_current, so they must follow it.
    m_current = std::move(conversation);
    if (m_conversationPage) m_conversationPage->setSelectedConversation(m_current);
    // A changed name rebuilds the chat even under the same ID. When the chat is kept, it is not
    // handed the new record, so differences in other fields do not reach it from here.
    if (!sameChat || !chat()) rebuildChat();
    updateSidePanel();
}

void ConversationAndChat::rebuildChat() {
    retireSplitPart(m_chatPart);
    // Cleared at once so that chat() and placeSidePanel no longer see the retired widget, also
    // when there is no conversation and the method returns early.
    m_chatPart = nullptr;
    if (!m_current) {
        m_right->setCurrentWidget(m_empty);
        return;
    }
    Chat::Options options;
    options.conversation = *m_current;
    options.onOpenProfile = [this](const QString& userID) { openProfile(userID); };
    options.onSwitchConversation = [this](const ChatConversation& conversation) {
        switchConversation(conversation);
    };
    // A chat that fails to build leaves the error screen in the pane; the list stays usable.
    QWidget* part = ErrorScreen::build([this, &options]() -> QWidget* {
        // The builder is called inside the guarded function, so a builder that throws is handled
        // like a Chat that throws. Both callables use the local options by reference or by move,
        // which works because the result is needed before this method goes on.
        if (const ChatBuilder& builder = chatBuilderConversationAndChat())
            return builder(options.conversation, m_chatArea);
        return new Chat(std::move(options), m_chatArea);
    });
    // The returned widget may have another parent or none. QWidget::setParent hides a widget, so
    // the show() below must come after it.
    if (part->parentWidget() != m_chatArea) part->setParent(m_chatArea);
    m_chatPart = part;
    part->setGeometry(m_chatArea->rect());
    // The chat and the side panel are siblings in the chat area; lowering the new chat keeps it
    // from covering an open panel.
    part->lower();
    part->show();
    m_right->setCurrentWidget(m_chatArea);
}

void ConversationAndChat::rebuildListColumn() {
    retireSplitPart(m_conversationPage);
    retireSplitPart(m_searchPage);
    m_conversationPage = nullptr;
    m_searchPage = nullptr;
    // The cast relies on the constructor having given the column a QVBoxLayout before the first
    // call.
    auto* column = static_cast<QVBoxLayout*>(m_listColumn->layout());
    if (m_isShowSearch) {
        m_searchPage = openColumnSearch(
            m_listColumn,
            [this](const ChatConversation& conversation) { chooseSearchResult(conversation); },
            [this]() { closeSearch(); });
    } else {
        Conversation::Options options;
        options.conversationController = m_controller;
        options.onTapItem = [this](const ChatConversation& conversation) { tapItem(conversation); };
        options.onClickSearch = [this]() { clickSearch(); };
        // The list page is built anew each time search closes, so the selection has to be passed
        // in again or the open chat would lose its highlight.
        options.selectedConversation = m_current;
        m_conversationPage = new Conversation(std::move(options), m_listColumn);
        column->addWidget(m_conversationPage, 1);
        m_conversationPage->show();
    }
}

void ConversationAndChat::setShowSearch(bool show) {
    // Without this check, a repeated call would throw away the current list or search page and
    // build it again.
    if (m_isShowSearch == show) return;
    m_isShowSearch = show;
    rebuildListColumn();
}

void ConversationAndChat::setShowProfile(bool show) {
    if (m_isShowProfile == show) return;
    m_isShowProfile = show;
    updateSidePanel();
}

void ConversationAndChat::updateSidePanel() {
    // The key joins type and ID, for example "1:c2c_alice", and is empty without a conversation. A
    // change of name leaves it alone, so the profile already built is kept.
    const QString key =
        m_current ? QString::number(m_current->type) + QLatin1Char(':') + m_current->conversationID
                  : QString();
    // Only content belonging to another conversation is dropped. Closing the panel keeps its
    // content, so opening it again for the same conversation reuses the widget.
    if (m_sideContent && m_sideContentKey != key) {
        retireSplitPart(m_sideContent);
        m_sideContent = nullptr;
    }
    // The profile is built the first time the panel opens for the conversation: switching chats
    // with the panel closed costs nothing.
    if (m_current && m_isShowProfile && !m_sideContent) {
        m_sideContentKey = key;
        buildSideContent();
    }
    const double target = sidePanelTargetRight();
    // A slide already heading for this target is left to run; starting it again would begin the
    // duration and the easing anew on each update.
    if (m_slide->state() == QAbstractAnimation::Running &&
        m_slide->endValue().toDouble() == target) {
        return;
    }
    m_slide->stop();
    if (m_panelRight == target) {
        placeSidePanel();
        return;
    }
    // Starts from the panel's present offset, so a panel reversed halfway turns around where it is
    // instead of jumping to an end position.
    m_slide->setStartValue(m_panelRight);
    m_slide->setEndValue(target);
    m_slide->start();
}

void ConversationAndChat::buildSideContent() {
    if (!m_current) return;
    const ChatConversation conversation = *m_current;
    // A profile that fails to build leaves the error screen in the panel; the chat stays usable.
    QWidget* content = ErrorScreen::build([this, &conversation]() -> QWidget* {
        if (const ChatBuilder& builder = sideBuilderConversationAndChat())
            return builder(conversation, m_sidePanel);
        if (conversation.type == 1) {
            UserProfile::Options options;
            options.userID = peerIDConversationAndChat(conversation);
            options.showSendMessage = false;
            options.onClose = [this]() { setShowProfile(false); };
            return new UserProfile(std::move(options), m_sidePanel);
        }
        GroupProfilePage::Options options;
        options.groupID = groupIDConversationAndChat(conversation);
        // A quit or dismissal may end after the panel was closed or this layout went: only the
        // group's own chat, still shown, closes.
        const QPointer<ConversationAndChat> self(this);
        // The ID is captured by value because the callback may run when m_current already holds
        // another conversation; comparing the two keeps a late result from closing the wrong chat.
        const QString conversationID = conversation.conversationID;
        options.onClose = [self, conversationID](bool isLeave) {
            if (!self || !self->m_current || self->m_current->conversationID != conversationID)
                return;
            self->setShowProfile(false);
            // Left or dismissed: the chat goes and the placeholder comes back.
            if (isLeave) self->makeCurrent(std::nullopt);
        };
        return new GroupProfilePage(std::move(options), m_sidePanel);
    });
    if (content->parentWidget() != m_sidePanel) content->setParent(m_sidePanel);
    // A name the content already carries is kept; the default is set only when it has none.
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("sidePanelContent")
                                                           : content->objectName());
    m_sidePanel->layout()->addWidget(content);
    content->show();
    m_sideContent = content;
}

void ConversationAndChat::placeSidePanel() {
    const QRect area = m_chatArea->rect();
    if (m_chatPart) m_chatPart->setGeometry(area);
    // The offset is subtracted, so at 0 the panel ends at the area's right edge, while at -20 its
    // x grows by 20 and that much of it lies beyond the edge and is clipped.
    const int x = area.width() - kSidePanelWidth - qRound(m_panelRight);
    m_sidePanel->setGeometry(x, 0, kSidePanelWidth, area.height());
    // Raised on every placement, so the panel stays above the chat, which fills the whole area
    // beneath it.
    m_sidePanel->raise();
}

void ConversationAndChat::openProfile(const QString& userID) {
    // A one-to-one chat shows its peer in a popup, with the passed userID used only when the
    // record yields no ID. Any other type opens the side panel for the conversation itself and
    // ignores userID.
    if (m_current && m_current->type == 1) {
        QString peer = peerIDConversationAndChat(*m_current);
        if (peer.isEmpty()) peer = userID;
        KUIKitPopupOptions options;
        options.width = kProfilePopupWidth;
        options.height = kProfilePopupHeight;
        options.isDarkBackground = false;
        options.dimsWindow = false;
        KUIKitWidePopup::ContentBuilder builder =
            [peer](KUIKitWidePopup::ClosePopup close) -> QWidget* {
            UserProfile::Options profile;
            profile.userID = peer;
            profile.showSendMessage = true;
            profile.onClose = [close]() { close(std::nullopt); };
            // The popup belongs to the chat that is already open, so sending a message only needs
            // to close it; no conversation is switched.
            profile.onClickSendMessage = [close](const ChatConversation&) { close(std::nullopt); };
            return new UserProfile(std::move(profile));
        };
        KUIKitWidePopup::showPopupWindow(std::move(builder), this, std::move(options));
        return;
    }
    setShowProfile(true);
}

void ConversationAndChat::switchConversation(const ChatConversation& conversation) {
    // With a home page present, the switch is handed to it and this pane changes nothing itself;
    // otherwise the pane closes the profile and switches on its own.
    if (HomePageWideScreen* home = HomePageWideScreen::current()) {
        home->navigateToChat(conversation);
        return;
    }
    setShowProfile(false);
    makeCurrent(conversation);
}

void ConversationAndChat::tapItem(const ChatConversation& conversation) {
    // Closing the profile first means makeCurrent does not build a profile for the tapped
    // conversation; the panel is only opened again on request.
    setShowProfile(false);
    makeCurrent(conversation);
}

void ConversationAndChat::clickSearch() {
    debugLineConversationAndChat(QStringLiteral("ConversationAndChat onClickSearch triggered"));
    resetPopupConversationAndChat(
        QStringLiteral("Error resetting popup status in onClickSearch: "));
    debugLineConversationAndChat(QStringLiteral("Setting isShowSearch to true"));
    setShowSearch(true);
}

void ConversationAndChat::chooseSearchResult(const ChatConversation& conversation) {
    // Search and profile are closed before either route is taken, so the list is back whether the
    // home page or this pane opens the result. In the second case the new list page starts with
    // the old selection and makeCurrent then updates it.
    setShowSearch(false);
    setShowProfile(false);
    if (HomePageWideScreen* home = HomePageWideScreen::current()) {
        home->navigateToChat(conversation);
        return;
    }
    makeCurrent(conversation);
}

void ConversationAndChat::closeSearch() {
    setShowSearch(false);
}
