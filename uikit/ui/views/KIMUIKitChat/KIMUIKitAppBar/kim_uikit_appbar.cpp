#include "ui/views/KIMUIKitChat/KIMUIKitAppBar/kim_uikit_appbar.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_theme_view_model.h"
#include "data_services/service_locator.h"
#include "data_services/services/friendship_services.h"
#include "data_services/services/group_services.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_navigator.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat.h"
#include "ui/widgets/tinted_svg.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

class KIMUIKitAppBar::Listener : public FriendshipListener, public GroupListener {
public:
    explicit Listener(KIMUIKitAppBar* bar) : m_bar(bar) {}
    void onFriendInfoChanged(const QList<FriendInfo>& friends) override {
        if (m_bar) m_bar->onFriendInfoChanged(friends);
    }
    void onGroupInfoChanged(const QString& groupID,
                            const QList<GroupChangeInfo>& changes) override {
        if (m_bar) m_bar->onGroupInfoChanged(groupID, changes);
    }

private:
    QPointer<KIMUIKitAppBar> m_bar;
};

class KIMUIKitAppBar::AppBarShadow : public QWidget {
public:
    AppBarShadow(QColor colour, QWidget* parent) : QWidget(parent), m_colour(colour) {
        setObjectName(QStringLiteral("appBarShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, m_colour);
        QColor clear = m_colour;
        clear.setAlpha(0);
        fade.setColorAt(1, clear);
        p.fillRect(rect(), fade);
    }

private:
    QColor m_colour;
};

namespace {

constexpr int kBackButtonSize = 40;
constexpr int kBackIconSize = 22;
// The unread circle beside the back button and its count, at the default text size.
constexpr int kUnreadSizeAppBar = 22;
constexpr int kUnreadFontPixelsAppBar = 12;

KUITheme currentTheme() {
    if (auto* model = serviceLocator.get<KUIThemeViewModel>()) return model->theme();
    return KUITheme::defaultTheme();
}

}  // namespace

KIMUIKitAppBar::KIMUIKitAppBar(KUIChatSeparateViewModel* model, QString conversationID,
                               QString showName, std::optional<KIMUIKitAppBarSettings> settings,
                               bool showUnreadCount, QWidget* parent)
    : QWidget(parent),
      m_listener(std::make_unique<Listener>(this)),
      m_model(model),
      m_global(serviceLocator.get<KUIChatGlobalModel>()),
      m_conversationID(std::move(conversationID)),
      m_showName(std::move(showName)),
      m_title(m_showName),
      m_settings(std::move(settings)),
      m_showUnreadCount(showUnreadCount) {
    setObjectName(QStringLiteral("chatAppBar"));
    setAttribute(Qt::WA_StyledBackground);
    m_isDesktop = KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop;
    const KUITheme theme = currentTheme();
    const QColor background = m_settings && m_settings->backgroundColor
                                  ? *m_settings->backgroundColor
                                  : theme.chatHeaderBgColor.value_or(theme.appbarBgColor.value_or(
                                        theme.primaryColor.value_or(QColor(Qt::white))));
    const QColor text = theme.appbarTextColor.value_or(QColor(0x01, 0x00, 0x00));
    setStyleSheet(QStringLiteral("#chatAppBar{background:%1;}").arg(background.name()));
    m_elevation =
        m_settings && m_settings->elevation ? *m_settings->elevation : (m_isDesktop ? 0.0 : 1.0);
    m_shadowColor = m_settings && m_settings->shadowColor
                        ? *m_settings->shadowColor
                        : theme.weakDividerColor.value_or(QColor(0xE5, 0xE6, 0xEB));

    auto* row = new QHBoxLayout(this);
    const int leadingWidth =
        m_settings && m_settings->leadingWidth ? *m_settings->leadingWidth : (m_isDesktop ? 8 : 70);
    row->setContentsMargins(0, 0, 8, 0);
    m_leading = new QWidget(this);
    m_leading->setObjectName(QStringLiteral("appBarLeading"));
    m_leadingWidth = leadingWidth;
    m_leading->setFixedWidth(leadingWidth);
    auto* leading = new QHBoxLayout(m_leading);
    leading->setContentsMargins(0, 0, 0, 0);
    if (m_settings && m_settings->leading) {
        m_customLeading = m_settings->leading(m_leading);
        if (m_customLeading) leading->addWidget(m_customLeading);
    } else if (!m_isDesktop) {
        m_back = new QPushButton(m_leading);
        m_back->setObjectName(QStringLiteral("appBarBack"));
        m_back->setFlat(true);
        // An icon button's target, with the arrow the other pages' title bars draw.
        m_back->setFixedSize(kBackButtonSize, kBackButtonSize);
        m_back->setIconSize(QSize(kBackIconSize, kBackIconSize));
        m_back->setIcon(QIcon(kuiTintedSvg(QStringLiteral(":/images/popup/back.svg"),
                                           QSize(kBackIconSize, kBackIconSize),
                                           QColor::fromRgba(KUIColors::kAppBarText), 2.0)));
        m_back->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
        connect(m_back, &QPushButton::clicked, this, [this]() { goBack(); });
        leading->addWidget(m_back);
        m_unread = new QLabel(m_leading);
        m_unread->setObjectName(QStringLiteral("appBarUnread"));
        m_unread->setAlignment(Qt::AlignCenter);
        m_unreadFill = theme.cautionColor.value_or(QColor(0xFF, 0x58, 0x4C));
        leading->addWidget(m_unread);
        connect(&KUITextScale::instance(), &KUITextScale::changed, this,
                &KIMUIKitAppBar::fitUnread);
    }
    if (!m_isDesktop) {
        // Multi-select is left here on phones, whatever the application put in the slot.
        m_cancel = new QPushButton(QStringLiteral("取消"), m_leading);
        m_cancel->setObjectName(QStringLiteral("appBarCancel"));
        m_cancel->setFlat(true);
        KUITextScale::setStyleSheet(
            m_cancel, QStringLiteral("color:%1;font-size:16px;border:none;").arg(text.name()));
        connect(m_cancel, &QPushButton::clicked, this, [this]() {
            if (KUIChatSeparateViewModel* model = chatModel())
                model->updateMultiSelectStatus(false);
        });
        leading->addWidget(m_cancel);
    }
    leading->addStretch();
    row->addWidget(m_leading);

    m_centred = m_settings && m_settings->centerTitle ? *m_settings->centerTitle : !m_isDesktop;
    // A centred title stands in the middle of the whole bar, not of the room between the leading
    // slot and the actions, which differ in width (placeTitle).
    QWidget* titleParent = this;
    QHBoxLayout* titleRow = row;
    if (m_centred) {
        m_middle = new QWidget(this);
        m_middle->setObjectName(QStringLiteral("appBarMiddle"));
        titleRow = new QHBoxLayout(m_middle);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(0);
        titleParent = m_middle;
    }
    m_titleLabel = new QLabel(titleParent);
    m_titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    QFont font = m_titleLabel->font();
    double titlePixels = 16;
    if (m_settings && m_settings->titleFont) {
        font = *m_settings->titleFont;
        if (font.pixelSize() > 0) titlePixels = font.pixelSize();
    }
    KUITextScale::setFont(m_titleLabel, font, titlePixels);
    const QColor titleColour =
        m_settings && m_settings->titleColor ? *m_settings->titleColor : text;
    m_titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(titleColour.name()));
    m_titleLabel->installEventFilter(this);
    if (m_centred) m_titleLabel->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(m_titleLabel);
    if (m_settings && m_settings->title) {
        m_customTitle = m_settings->title(titleParent);
        if (m_customTitle) {
            m_customTitle->installEventFilter(this);
            titleRow->addWidget(m_customTitle);
        }
    }
    row->addStretch();
    if (m_settings && m_settings->actions) {
        for (QWidget* action : m_settings->actions(this)) {
            row->addWidget(action);
            m_actions.append(action);
        }
    }
    if (m_middle) m_middle->installEventFilter(this);

    if (auto* friendship = serviceLocator.get<FriendshipServices>())
        friendship->addFriendListener(m_listener.get());
    if (auto* groups = serviceLocator.get<GroupServices>())
        groups->addGroupListener(m_listener.get());
    if (m_global) connect(m_global, &KUIChatGlobalModel::changed, this, [this]() { refresh(); });
    // Only the phone bar's back button shows the total.
    if (m_global && !m_isDesktop) {
        connect(m_global, &KUIChatGlobalModel::totalUnReadCountChanged, this,
                [this]() { refresh(); });
    }
    if (m_global)
        connect(m_global, &KUIChatGlobalModel::editStatusChanged, this, [this]() { refresh(); });
    if (m_model)
        connect(m_model, &KUIChatSeparateViewModel::changed, this, [this]() { refresh(); });
    refresh();
}

KUIChatSeparateViewModel* KIMUIKitAppBar::chatModel() {
    if (m_model) return m_model;
    // A bar the application built for a chat reads the chat's view model from the chat screen
    // it stands in.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        auto* chat = qobject_cast<KIMUIKitChat*>(p);
        if (!chat || !chat->model()) continue;
        m_model = chat->model();
        connect(m_model, &KUIChatSeparateViewModel::changed, this, [this]() { refresh(); });
        break;
    }
    return m_model;
}

void KIMUIKitAppBar::goBack() {
    if (KUIChatSeparateViewModel* model = chatModel()) model->setRepliedMessage(std::nullopt);
    // The chat's page goes; the window stays.
    KUIKitNavigator::pop(this);
}

bool KIMUIKitAppBar::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        if (chatModel()) refresh();
        placeShadow();
    }
    return QWidget::event(event);
}

void KIMUIKitAppBar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeShadow();
}

void KIMUIKitAppBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeShadow();
    placeTitle();
}

void KIMUIKitAppBar::placeTitle() {
    if (!m_middle) return;
    const int leadingEnd = m_leading->geometry().right() + 1;
    int actionsStart = width() - layout()->contentsMargins().right();
    for (const QPointer<QWidget>& action : std::as_const(m_actions))
        if (action && !action->isHidden()) actionsStart = std::min(actionsStart, action->x());
    const int hint = m_middle->sizeHint().width();
    // As far from both edges as the wider side needs; a title too long for that fills the
    // room between the two sides instead.
    const int side = std::max(leadingEnd, width() - actionsStart);
    QRect place(side, 0, std::max(0, width() - 2 * side), height());
    if (hint > place.width())
        place = QRect(leadingEnd, 0, std::max(0, actionsStart - leadingEnd), height());
    m_middle->setGeometry(place);
}

void KIMUIKitAppBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (m_shadow) m_shadow->hide();
}

int KIMUIKitAppBar::shadowDepth() const {
    return m_elevation > 0 ? static_cast<int>(std::ceil(m_elevation * 3)) : 0;
}

// The raised bar casts its shadow over what lies under it: a strip in the parent, above the
// bar's siblings, that takes no input.
void KIMUIKitAppBar::placeShadow() {
    const int depth = shadowDepth();
    QWidget* host = parentWidget();
    if (depth <= 0 || !host || !isVisible()) {
        if (m_shadow) m_shadow->hide();
        return;
    }
    if (!m_shadow || m_shadow->parentWidget() != host) {
        if (m_shadow) m_shadow->deleteLater();
        m_shadow = new AppBarShadow(m_shadowColor, host);
    }
    m_shadow->setGeometry(x(), y() + height(), width(), depth);
    m_shadow->show();
    m_shadow->raise();
}

KIMUIKitAppBar::~KIMUIKitAppBar() {
    // The shadow belongs to the parent, which may be deleting its children one by one.
    if (m_shadow) {
        m_shadow->hide();
        m_shadow->deleteLater();
    }
    if (auto* groups = serviceLocator.get<GroupServices>())
        groups->removeGroupListener(m_listener.get());
    if (auto* friendship = serviceLocator.get<FriendshipServices>())
        friendship->removeFriendListener(m_listener.get());
}

QSize KIMUIKitAppBar::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), m_settings && m_settings->toolbarHeight
                                                  ? *m_settings->toolbarHeight
                                                  : kDefaultHeight);
}

QString KIMUIKitAppBar::unreadCountText(int count) {
    if (count <= 0) return {};
    return count >= 99 ? QStringLiteral("99") : QString::number(count);
}

QString KIMUIKitAppBar::shownTitle() const {
    return m_titleLabel->isVisible() || !m_customTitle ? m_titleLabel->text() : QString();
}

QString KIMUIKitAppBar::shownUnreadCount() const {
    return m_unread && !m_unread->isHidden() ? m_unread->text() : QString();
}

void KIMUIKitAppBar::refresh() {
    const bool typing = m_global && m_global->getC2cMessageEditStatus(m_conversationID) != 0;
    if (typing) {
        m_titleLabel->setText(kTypingText);
        m_titleLabel->show();
        if (m_customTitle) m_customTitle->hide();
    } else if (m_customTitle) {
        m_titleLabel->hide();
        m_customTitle->show();
    } else {
        m_titleLabel->setText(m_title);
        m_titleLabel->show();
    }
    if (!m_isDesktop) {
        const bool multi = m_model && m_model->isMultiSelect();
        m_cancel->setVisible(multi);
        if (m_customLeading) m_customLeading->setVisible(!multi);
        if (m_back) {
            m_back->setVisible(!multi);
            const QString count =
                unreadCountText(m_showUnreadCount && m_global ? m_global->totalUnReadCount() : 0);
            m_unread->setText(count);
            m_unread->setVisible(!multi && !count.isEmpty());
            fitUnread();
        }
    }
}

void KIMUIKitAppBar::fitUnread() {
    if (!m_unread) return;
    // The circle grows with the text and stretches into a pill when its count is wider; the
    // leading slot widens when the button and the badge no longer fit in it.
    const int height = KUITextScale::grown(kUnreadSizeAppBar);
    QFont font = m_unread->font();
    font.setPixelSize(KUITextScale::pixels(kUnreadFontPixelsAppBar));
    const int width =
        std::max(height, QFontMetrics(font).horizontalAdvance(m_unread->text()) + height / 2);
    m_unread->setFixedSize(width, height);
    KUITextScale::setStyleSheet(
        m_unread, QStringLiteral("background:%1;color:white;border-radius:%2px;font-size:%3px;")
                      .arg(m_unreadFill.name())
                      .arg(height / 2)
                      .arg(kUnreadFontPixelsAppBar));
    const int spacing = std::max(0, m_leading->layout()->spacing());
    const int needed = m_unread->isHidden() ? 0 : kBackButtonSize + spacing + width;
    m_leading->setFixedWidth(std::max(m_leadingWidth, needed));
}

void KIMUIKitAppBar::setTitle(const QString& title) {
    m_title = title;
    refresh();
}

void KIMUIKitAppBar::setShowName(const QString& showName) {
    if (showName == m_showName) return;
    m_showName = showName;
    if (!showName.isEmpty()) {
        setTitle(showName);
    } else {
        updateTitleFuture();
    }
}

QCoro::Task<> KIMUIKitAppBar::updateTitleFuture() {
    QPointer<KIMUIKitAppBar> self(this);
    FriendshipServices* friendship = serviceLocator.get<FriendshipServices>();
    if (!friendship) co_return;
    // GCC 12: named locals before co_await (see README, Contributing)
    QCoro::Task<std::optional<QList<FriendInfoResult>>> asking =
        friendship->getFriendsInfo({m_conversationID});
    const std::optional<QList<FriendInfoResult>> answer = co_await std::move(asking);
    if (!self || !answer || answer->isEmpty() || answer->first().resultCode != 0) co_return;
    const UserInfo& profile = answer->first().friendInfo.userProfile;
    if (profile.nickName && !profile.nickName->isEmpty()) {
        setTitle(*profile.nickName);
    } else {
        setTitle(profile.userID);
    }
}

void KIMUIKitAppBar::onGroupInfoChanged(const QString& groupID,
                                        const QList<GroupChangeInfo>& changes) {
    if (groupID != m_conversationID) return;
    for (const GroupChangeInfo& change : changes) {
        if (change.type != 1) continue;  // the group name
        if (change.value && !change.value->isEmpty()) setTitle(*change.value);
        return;
    }
}

void KIMUIKitAppBar::onFriendInfoChanged(const QList<FriendInfo>& friends) {
    for (const FriendInfo& info : friends) {
        if (info.userID != m_conversationID) continue;
        if (!info.friendRemark.isEmpty()) {
            setTitle(info.friendRemark);
        } else if (info.userProfile.nickName && !info.userProfile.nickName->isEmpty()) {
            setTitle(*info.userProfile.nickName);
        } else {
            setTitle(info.userProfile.userID);
        }
        return;
    }
}

bool KIMUIKitAppBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_middle && event->type() == QEvent::LayoutRequest) {
        // The title's text changed (a rename, the typing notice): its room may change too.
        const bool handled = QWidget::eventFilter(watched, event);
        placeTitle();
        return handled;
    }
    if ((watched == m_titleLabel || watched == m_customTitle) &&
        event->type() == QEvent::MouseButtonPress && onTitleTapDown) {
        onTitleTapDown(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        // A title with an action takes its press: it is no tap on the screen behind it. Without
        // one, the press goes on to the screen (which closes the input box's panels).
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
