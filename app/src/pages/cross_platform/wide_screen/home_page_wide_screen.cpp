/*
 * Builds the left bar beside a stack of two panes and keeps the two in step through setTabIndex,
 * which both a tap on the bar and navigateToChat go through. The selected conversation is stored
 * here and handed on to the messages pane. The newest live home is kept in a static pointer for
 * callers elsewhere, and the signed-in user's profile is fetched in the background.
 */
#include "home_page_wide_screen.h"

#include "chat_client.h"
#include "contact_and_profile.h"
#include "conversation_and_chat.h"
#include "data_services/kit_chat_client.h"
#include "left_bar.h"
#include "src/provider/default_theme_data.h"
#include "src/provider/login_user_info.h"
#include "ui/utils/kui_text_scale.h"
#include "utils/toast_utils.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

QPointer<HomePageWideScreen> HomePageWideScreen::s_current;

HomePageWideScreen::HomePageWideScreen(QWidget* parent)
    : QWidget(parent),
      m_client(hasKitChatClient() ? &kitChatClient() : nullptr),
      m_leftBar(nullptr),
      m_panes(new QStackedWidget(this)),
      m_conversationAndChat(nullptr),
      m_contactsAndProfile(nullptr) {
    setObjectName(QStringLiteral("homePageWideScreen"));
    s_current = this;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* barColumn = new QWidget(this);
    barColumn->setObjectName(QStringLiteral("leftBarColumn"));
    // The bar widens with its entries when the text is larger.
    const auto barWidth = [barColumn]() {
        // Only the entry's growth is added to the bar: at the default size 64 + 60 - 60 gives 64,
        // and an entry grown to 72 gives 76, so the margins beside it stay the same.
        barColumn->setFixedWidth(kLeftBarWidth + LeftBarEntry::side() - LeftBarEntry::kSide);
    };
    barWidth();
    connect(&KUITextScale::instance(), &KUITextScale::changed, barColumn, barWidth);
    barColumn->setAutoFillBackground(true);
    QPalette pal = barColumn->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(kLeftBarColour));
    barColumn->setPalette(pal);
    auto* barLayout = new QVBoxLayout(barColumn);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    // The callback uses the panes created further down, so it must not run before the constructor
    // is done; the bar calls it only for a tap.
    m_leftBar = new LeftBar(
        m_tabIndex, [this](int index) { setTabIndex(index); }, barColumn);
    barLayout->addWidget(m_leftBar);
    row->addWidget(barColumn);

    m_conversationAndChat = new ConversationAndChat(m_selectedConversation, m_panes);
    m_contactsAndProfile = new ContactsAndProfile(
        [this](const ChatConversation& conversation) { navigateToChat(conversation); }, false,
        m_panes);
    m_panes->addWidget(m_conversationAndChat);
    m_panes->addWidget(m_contactsAndProfile);
    row->addWidget(m_panes, 1);

    connect(&DefaultThemeData::instance(), &DefaultThemeData::changed, this,
            [this]() { ToastUtils::init(this); });

    // Not awaited: the profile lands in LoginUserInfo whenever it arrives.
    if (m_client) getLoginUserInfo(m_client);
}

HomePageWideScreen::~HomePageWideScreen() {
    // QPointer would clear itself only later, in the QObject destructor, so current() could return
    // a half-destroyed home until then. The check leaves the pointer alone when a newer home has
    // already taken it over.
    if (s_current == this) s_current = nullptr;
}

HomePageWideScreen* HomePageWideScreen::current() {
    return s_current.data();
}

void HomePageWideScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ToastUtils::init(this);
}

void HomePageWideScreen::navigateToChat(const ChatConversation& conversation) {
    if (conversation.conversationID.isEmpty()) return;
    // The record is stored and passed on even when the same conversation is already selected, so
    // the pane always gets the latest one.
    m_selectedConversation = conversation;
    setTabIndex(0);
    m_conversationAndChat->setConversation(m_selectedConversation);
}

void HomePageWideScreen::navigateToChat(const std::optional<ChatConversation>& conversation) {
    if (conversation) navigateToChat(*conversation);
}

void HomePageWideScreen::setTabIndex(int index) {
    if (index < 0 || index > 2) return;
    m_tabIndex = index;
    m_leftBar->setCurrentIndex(index);
    m_contactsAndProfile->setShowMe(index == 2);
    // Three tabs share two panes: index 2 shows pane 1, the contacts pane, which setShowMe has
    // just switched to its me content. Indexes 0 and 1 match their panes.
    m_panes->setCurrentIndex(index == 2 ? 1 : index);
}

QWidget* HomePageWideScreen::currentPane() const {
    return m_panes->currentWidget();
}

// Being static, this touches no member of the home, so it can finish after the home is gone; the
// client must outlive both awaits. The user ID comes first because the profile request needs it.
QCoro::Task<> HomePageWideScreen::getLoginUserInfo(ChatClient* client) {
    if (!client) co_return;
    const ChatValueResult<QString> login = co_await client->getLoginUser();
    if (login.code != 0 || !login.data || login.data->isEmpty()) co_return;
    QList<QString> ids{*login.data};
    const ChatValueResult<QList<UserInfo>> users = co_await client->getUsersInfo(ids);
    if (users.code != 0 || !users.data || users.data->isEmpty()) co_return;
    LoginUserInfo::instance().setLoginUserInfo(users.data->first());
}
