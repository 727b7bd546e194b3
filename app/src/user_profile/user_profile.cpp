/*
 * Shows one user's profile page and carries out its actions: editing the remark, muting, pinning,
 * clearing history, blocking, deleting or adding the friend, and opening the chat. The fetched
 * state sits in members, and rebuild() throws the widgets away and draws them anew from those
 * members, so an action changes the members first and then calls rebuild(). resetAndReload()
 * starts three independent loads under a new generation number; a load whose page is gone or whose
 * number is out of date drops its reply. Work that waits for the server is written as coroutines,
 * which hold the page through a QPointer because it can be destroyed while they are suspended.
 */
#include "src/user_profile/user_profile.h"

#include "business_logic/kui_conversation_view_model.h"
#include "chat_client.h"
#include "config.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "src/chat.h"
#include "src/contact/add_friend.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/group_profile/group_server_settings.h"
#include "src/navigator.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/switch_button.h"
#include "src/widgets/tinted_icon.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/http_utils.h"
#include "utils/log_utils.h"
#include "utils/toast_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using JsonUserProfile = nlohmann::ordered_json;

// Takes the theme colour when it is set and valid, else the fallback. QColor::fromRgba keeps the
// top byte as alpha, so a fallback needs it written out: 0xFFF2F3F5 is opaque, while 0x00F2F3F5
// would be invisible.
QColor slotUserProfile(const std::optional<QColor>& slot, QRgb fallback) {
    return slot && slot->isValid() ? *slot : QColor::fromRgba(fallback);
}

// The parent must not be null, since its device pixel ratio decides how finely the 18 px icon is
// drawn.
QToolButton* iconButtonUserProfile(const QString& svg, const QColor& colour,
                                   const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    button->setIcon(QIcon(tintedSvg(svg, 18, colour, parent->devicePixelRatioF())));
    button->setIconSize(QSize(18, 18));
    return button;
}

}  // namespace

UserProfile::UserProfile(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("userProfilePage"));
    const KUITheme theme = AppStyle::theme();
    // The page fills its own background from the palette; the scroll area and body below are made
    // transparent so that this colour shows between the cards.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, slotUserProfile(theme.weakBackgroundColor, 0xFFF2F3F5));
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    std::function<void()> onClose;
    // A QPointer turns null when the page is destroyed, so a callback that outlives the page does
    // nothing.
    const QPointer<UserProfile> guard(this);
    if (m_options.onClose) {
        // The handler looks up onClose at the moment of the click, so a callback replaced through
        // updateOptions() is the one that runs. Whether a handler is passed to the bar at all is
        // settled here, once, from the options given at construction.
        onClose = [guard]() {
            if (guard && guard->m_options.onClose) guard->m_options.onClose();
        };
    }
    m_bar =
        NeighbourPageRouting::pageBar(this, kTitle, onClose, QStringLiteral("userProfileClose"));
    layout->addWidget(m_bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("userProfileScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("userProfileBody"));
    // The selector names the object, which keeps the transparent background from being inherited
    // by the cards inside the body.
    m_body->setStyleSheet(QStringLiteral("#userProfileBody { background: transparent; }"));
    // The body gets its layout before setWidget(), as QScrollArea requires; a layout added later
    // would leave the body invisible. setWidget() also takes ownership, which is why the body is
    // created without a parent.
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    scroll->setWidget(m_body);
    layout->addWidget(scroll, 1);

    // Must come last: it calls rebuild(), which fills m_bodyLayout, and starts the loads, which
    // read m_options.
    resetAndReload();
}

UserProfile::~UserProfile() = default;

void UserProfile::updateOptions(Options options) {
    // The comparison has to happen before the move below overwrites m_options. Only a different
    // user or group makes the loaded data stale; other changes, such as a new callback or
    // showSendMessage, need just a redraw and keep an edit in progress.
    const bool reload = options.userID != m_options.userID || options.groupID != m_options.groupID;
    m_options = std::move(options);
    if (reload) {
        resetAndReload();
    } else {
        rebuild();
    }
}

QString UserProfile::shownAccount() const {
    // An account that is absent and one that is empty are treated alike: both fall back to the
    // user ID.
    return m_account && !m_account->isEmpty() ? *m_account : m_options.userID;
}

QString UserProfile::shownName() const {
    // The name falls back in steps: nickname, then custom account, then user ID. With no nickname
    // and the account "anna" the header reads "anna"; once a nickname loads, that replaces it. The
    // friend remark plays no part here.
    const QString nick = m_profile ? m_profile->nickName.value_or(QString()) : QString();
    return nick.isEmpty() ? shownAccount() : nick;
}

// ---- loading

void UserProfile::resetAndReload() {
    // Raising the number makes the replies of earlier loads out of date. If user A's request is
    // still open when the page switches to B, A's coroutine resumes with the old number, fails
    // isCurrent() and leaves B's data alone.
    const int generation = ++m_generation;
    m_account.reset();
    m_profile.reset();
    m_friend.reset();
    m_conversation.reset();
    // Set before rebuild() so that the spinner is drawn and not the previous user's rows.
    // loadUserProfile() is what clears it; the other two loads may redraw earlier, but then get
    // the spinner again.
    m_loading = true;
    m_isFriend = false;
    m_remarkText.clear();
    m_editing = false;
    m_lastRemarkShown.clear();
    m_recvOpt = 0;
    m_isPinned = false;
    m_isBlocked = false;
    m_memberAddForbidden = false;
    m_viewerAdminOrOwner = false;
    rebuild();
    const QPointer<UserProfile> self(this);
    // The loads run side by side and may finish in any order. Each writes its own members, so none
    // has to wait for another.
    loadUserProfile(self, generation);
    loadCustomAccount(self, generation);
    checkGroupPermission(self, generation);
}

// Fetches profile, friendship, black list and conversation one after the other. A reply with an
// error code leaves its members at their reset values and the next request still goes out; an
// exception skips the remaining requests. Either way the page leaves the loading state.
QCoro::Task<> UserProfile::loadUserProfile(QPointer<UserProfile> page, int generation) {
    // page is used unchecked here because a QCoro task runs at once, inside the call, up to its
    // first wait. The copy of the ID stays in the coroutine and is valid after the page is gone.
    const QString userID = page->m_options.userID;
    ChatClient& client = kitChatClient();
    const QList<QString> ids{userID};
    try {
        const auto users = co_await client.getUsersInfo(ids);
        // This check follows every wait: the page may have been destroyed or moved to another user
        // meanwhile. The null test has to stand first, as isCurrent() is called through the
        // pointer.
        if (!page || !page->isCurrent(generation)) co_return;
        LogUtils::d(QStringLiteral("UserProfile getUsersInfo code=%1").arg(users.code));
        if (users.code == 0 && users.data && !users.data->isEmpty()) {
            page->m_profile = users.data->first();
        }

        const auto friends = co_await client.friendshipManager().getFriendsInfo(ids);
        if (!page || !page->isCurrent(generation)) co_return;
        if (friends.code == 0 && friends.data && !friends.data->isEmpty()) {
            page->m_friend = friends.data->first().friendInfo;
            // The server can return an entry for someone who is not a friend, so having data is
            // not enough; the relation must be above 0.
            page->m_isFriend = friends.data->first().relation > 0;
        }

        const auto blocked = co_await client.friendshipManager().getBlackList();
        if (!page || !page->isCurrent(generation)) co_return;
        if (blocked.code == 0 && blocked.data) {
            // The call returns the whole black list, so the user is searched for in it by ID.
            page->m_isBlocked =
                std::any_of(blocked.data->cbegin(), blocked.data->cend(),
                            [&userID](const FriendInfo& entry) { return entry.userID == userID; });
        }

        const QString conversationID = QStringLiteral("c2c_") + userID;
        const auto conversation =
            co_await client.conversationManager().getConversation(conversationID);
        if (!page || !page->isCurrent(generation)) co_return;
        if (conversation.code != 0) {
            LogUtils::w(QStringLiteral("UserProfile getConversation failed: ") + conversation.desc);
        } else {
            page->m_conversation = conversation.data;
            // A successful reply may still carry no conversation. The switches then show the
            // defaults, 0 and not pinned.
            page->m_recvOpt = conversation.data ? conversation.data->recvOpt : 0;
            page->m_isPinned = conversation.data ? conversation.data->isPinned : false;
        }
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("UserProfile load failed: ") + QString::fromUtf8(error.what()));
    }
    // Reached after an exception too, where the page's state has not been checked since the last
    // wait, so the test is repeated before anything is touched.
    if (!page || !page->isCurrent(generation)) co_return;
    page->m_loading = false;
    page->rebuild();
    Q_EMIT page->loadFinished();
}

// Looks up the custom account that shownAccount() prefers over the user ID. A failure is only
// logged, and the page goes on showing the ID.
QCoro::Task<> UserProfile::loadCustomAccount(QPointer<UserProfile> page, int generation) {
    const QString userID = page->m_options.userID;
    if (userID.isEmpty()) co_return;
    try {
        const ServerReply reply = co_await CustomAccountMapping::get(userID);
        if (!page || !page->isCurrent(generation)) co_return;
        const std::optional<QString> account = CustomAccountMapping::accountOf(reply);
        if (account) {
            page->m_account = *account;
            // If the main load is still running this draws the spinner once more; the account is
            // kept and appears when that load ends.
            page->rebuild();
        }
        Q_EMIT page->accountLoaded();
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("UserProfile custom account failed: ") +
                    QString::fromUtf8(error.what()));
    }
}

// Reads the switch from a reply in one of three shapes. With code 200, data {"data":{"value":X}}
// gives X, data {"value":X} gives X, and any other object is passed on whole. A missing or null
// data, or a code other than 200, means not forbidden.
bool UserProfile::memberAddForbiddenOf(const JsonUserProfile& body) {
    const auto code = body.find("code");
    // The code must be an integer: the text "200" is refused, as is a missing code. The type test
    // comes before get(), which would throw on a wrong type.
    if (code == body.end() || !code->is_number_integer() || code->get<qint64>() != 200) {
        return false;
    }
    const auto data = body.find("data");
    if (data == body.end() || data->is_null()) return false;
    // Caught in checkGroupPermission(), which logs it and leaves both permission flags as they
    // were reset.
    if (!data->is_object()) throw std::runtime_error("group setting data is not an object");
    JsonUserProfile value;
    const auto inner = data->find("data");
    const auto own = data->find("value");
    if (inner != data->end() && inner->is_object()) {
        // The nested object wins over a "value" beside it. If it has no "value", a null JSON value
        // goes to isOnValue().
        value = inner->value("value", JsonUserProfile());
    } else if (own != data->end() && !own->is_null()) {
        value = *own;
    } else {
        value = *data;
    }
    return GroupServerSettings::isOnValue(value);
}

// Finds out whether the group forbids adding members from it and whether the viewer is an admin or
// owner there. Without a group there is nothing to ask, and both flags keep their reset value
// false.
QCoro::Task<> UserProfile::checkGroupPermission(QPointer<UserProfile> page, int generation) {
    const QString groupID = page->m_options.groupID.value_or(QString());
    if (groupID.isEmpty()) co_return;
    try {
        JsonUserProfile body = JsonUserProfile::object();
        body["group_id"] = groupID.toStdString();
        body["setting_type"] = GroupServerSettings::kMemberAddForbidden.toStdString();
        AppRequestOptions options;
        options.data = std::move(body);
        // This page asks with a plain body, unlike the group pages.
        options.isEncrypt = false;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase() + QStringLiteral("/api/v1");
        const ServerReply reply = co_await appRequest(
            base, QStringLiteral("post"), GroupServerSettings::kGetPath, std::move(options));
        if (!page || !page->isCurrent(generation)) co_return;
        // Held in a local until the viewer's role is known too, so the page never redraws with one
        // flag new and the other old.
        const bool forbidden = memberAddForbiddenOf(reply.body);

        ChatClient& client = kitChatClient();
        const auto login = co_await client.getLoginUser();
        if (!page || !page->isCurrent(generation)) co_return;
        if (login.code != 0 || !login.data || login.data->isEmpty()) co_return;
        // The role asked for is that of the logged-in viewer, not of the user shown on the page.
        const QList<QString> ids{*login.data};
        const auto members = co_await client.groupManager().getGroupMembersInfo(groupID, ids);
        if (!page || !page->isCurrent(generation)) co_return;
        bool adminOrOwner = false;
        if (members.code == 0 && members.data && !members.data->isEmpty()) {
            // A member without a role counts as 0 and so as neither admin nor owner, as does a
            // failed or empty member reply.
            const int role = members.data->first().role.value_or(0);
            adminOrOwner = role == 400 || role == 300;
        }
        page->m_memberAddForbidden = forbidden;
        page->m_viewerAdminOrOwner = adminOrOwner;
        LogUtils::d(QStringLiteral("UserProfile member adding forbidden=%1 adminOrOwner=%2")
                        .arg(forbidden)
                        .arg(adminOrOwner));
        page->rebuild();
        Q_EMIT page->groupPermissionChecked();
    } catch (const std::exception& error) {
        LogUtils::w(QStringLiteral("UserProfile group permission failed: ") +
                    QString::fromUtf8(error.what()));
        if (page) Q_EMIT page->groupPermissionChecked();
    }
}

// ---- layout

void UserProfile::rebuild() {
    // Everything is built anew on each call, so no state may live only in a widget; text being
    // typed survives because buildRemarkEditor() mirrors it into m_remarkText.
    AppStyle::clearLayout(m_bodyLayout);
    // Forgets the old input field. buildRemarkEditor() sets it again only while editing, which is
    // what the focus step at the end relies on.
    m_remarkField.clear();
    // While loading, the spinner stands alone between two equal stretches that centre it. The
    // signal is emitted on this path as well, so listeners hear of each rebuild.
    if (m_loading) {
        auto* spinner = new ProgressSpinner(36);
        spinner->setObjectName(QStringLiteral("userProfileLoading"));
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(spinner, 0, Qt::AlignCenter);
        m_bodyLayout->addStretch(1);
        Q_EMIT rebuilt();
        return;
    }
    // The 10 px gaps have no widget of their own; the page background shows through and separates
    // the groups of rows.
    const auto gap = [this]() { m_bodyLayout->addSpacing(10); };
    gap();
    m_bodyLayout->addWidget(buildHeader());
    gap();
    // The remark and black list rows are for friends only; mute, pin and clear history are offered
    // for anyone.
    if (m_isFriend) {
        m_bodyLayout->addWidget(buildInfoItem(kRemarkTitle, QStringLiteral("userProfileRemarkRow"),
                                              {}, buildRemarkEditor(), false, false));
        gap();
    }
    // The row callbacks are stored in widgets and hold the page weakly, so each tests the pointer
    // before calling.
    const QPointer<UserProfile> self(this);
    m_bodyLayout->addWidget(buildInfoItem(kMuteTitle, QStringLiteral("userProfileMuteRow"), {},
                                          buildSwitch(QStringLiteral("userProfileMute"), isMuted(),
                                                      [self]() {
                                                          if (self) self->toggleMute();
                                                      }),
                                          false, true));
    m_bodyLayout->addWidget(buildInfoItem(kPinTitle, QStringLiteral("userProfilePinRow"), {},
                                          buildSwitch(QStringLiteral("userProfilePin"), m_isPinned,
                                                      [self]() {
                                                          if (self) self->togglePin();
                                                      }),
                                          false, false));
    gap();
    m_bodyLayout->addWidget(buildInfoItem(
        kClearTitle, QStringLiteral("userProfileClearHistory"),
        [self]() {
            if (self) self->clearHistory();
        },
        nullptr, true, false));
    gap();
    if (m_isFriend) {
        m_bodyLayout->addWidget(
            buildInfoItem(kBlockTitle, QStringLiteral("userProfileBlockRow"), {},
                          buildSwitch(QStringLiteral("userProfileBlock"), m_isBlocked,
                                      [self]() {
                                          if (self) self->toggleBlacklist();
                                      }),
                          false, false));
        gap();
    }
    // buildButtons() returns null when no button applies, and then no empty strip is added.
    if (QWidget* buttons = buildButtons()) m_bodyLayout->addWidget(buttons);
    m_bodyLayout->addStretch(1);
    // The field is new after each rebuild, so a redraw during editing would lose the keyboard
    // focus without this.
    if (m_remarkField) m_remarkField->setFocus();
    Q_EMIT rebuilt();
}

QWidget* UserProfile::buildHeader() {
    const KUITheme theme = AppStyle::theme();
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("userProfileHeader"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#userProfileHeader { background: %1; }")
                            .arg(AppStyle::css(slotUserProfile(theme.white, KUIColors::kWhite))));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    // With no profile or no picture address the avatar is given an empty string.
    auto* avatar =
        new Avatar(m_profile ? m_profile->faceUrl.value_or(QString()) : QString(), {}, card);
    avatar->setObjectName(QStringLiteral("userProfileAvatar"));
    avatar->setFixedSize(64, 64);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name = new QLabel(shownName());
    name->setObjectName(QStringLiteral("userProfileName"));
    AppStyle::setFont(name, 18, QFont::DemiBold);
    name->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(AppStyle::css(slotUserProfile(theme.textColor, KUIColors::kBlack))));
    column->addWidget(name);
    const QString weak = AppStyle::css(slotUserProfile(theme.weakTextColor, 0xFF999999));
    auto* idLine = new QHBoxLayout;
    idLine->setSpacing(4);
    auto* id = new QLabel(QStringLiteral("ID: ") + shownAccount());
    id->setObjectName(QStringLiteral("userProfileAccount"));
    AppStyle::setFont(id, 14);
    id->setStyleSheet(QStringLiteral("color: %1;").arg(weak));
    idLine->addWidget(id);
    QToolButton* copy = iconButtonUserProfile(QStringLiteral(":/assets/contacts/copy.svg"),
                                              slotUserProfile(theme.weakTextColor, 0xFF999999),
                                              QStringLiteral("userProfileCopy"), card);
    // The helper draws and sizes icons at 18 px; here the button shows the same picture at 14 px
    // to match the text beside it.
    copy->setIconSize(QSize(14, 14));
    const QPointer<UserProfile> self(this);
    connect(copy, &QToolButton::clicked, this, [self]() {
        if (self) self->copyAccount();
    });
    idLine->addWidget(copy);
    idLine->addStretch(1);
    column->addLayout(idLine);
    const QString signature = m_profile ? m_profile->selfSignature.value_or(QString()) : QString();
    if (!signature.isEmpty()) {
        auto* line = new QLabel;
        line->setObjectName(QStringLiteral("userProfileSignature"));
        AppStyle::setFont(line, 14);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(weak));
        // Measured with the label's font, so the font has to be set first. A signature wider than
        // 320 px ends in an ellipsis, and the tooltip holds the full text.
        line->setText(QFontMetrics(line->font()).elidedText(signature, Qt::ElideRight, 320));
        line->setToolTip(signature);
        column->addWidget(line);
    }
    row->addLayout(column, 1);
    return card;
}

// Builds one of two forms, chosen by m_editing: a label with a pencil button, or an input field
// with confirm and cancel. Switching between them means setting m_editing and calling rebuild().
QWidget* UserProfile::buildRemarkEditor() {
    const KUITheme theme = AppStyle::theme();
    const QColor weak = slotUserProfile(theme.weakTextColor, 0xFF999999);
    const QString remark = m_friend ? m_friend->friendRemark : QString();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("userProfileRemarkEditor"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QPointer<UserProfile> self(this);
    if (!m_editing) {
        // A remark changed while the page is open reaches the editor.
        if (remark != m_lastRemarkShown) {
            m_lastRemarkShown = remark;
            m_remarkText = remark;
        }
        // An empty remark shows the hint text instead. The hint is for display only and does not
        // get into m_remarkText, so editing starts with an empty field.
        auto* shown = new QLabel(remark.isEmpty() ? kRemarkHint : remark);
        shown->setObjectName(QStringLiteral("profileRemarkText"));
        AppStyle::setFont(shown, 14);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        shown->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(weak)));
        shown->setMinimumWidth(0);
        // Ignoring the text's own width lets the row decide the label's size; a long remark is cut
        // off and does not push the page wider.
        shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(shown, 1);
        QToolButton* edit = iconButtonUserProfile(QStringLiteral(":/assets/contacts/edit.svg"),
                                                  weak, QStringLiteral("profileRemarkEdit"), box);
        connect(edit, &QToolButton::clicked, this, [self]() {
            if (self) self->startEditRemark();
        });
        row->addWidget(edit);
        return box;
    }
    // Filled from m_remarkText, not from the saved remark, so a redraw caused by a late load
    // brings back what was typed so far.
    auto* field = new QLineEdit(m_remarkText, box);
    field->setObjectName(QStringLiteral("profileRemarkField"));
    AppStyle::setFont(field, 14);
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid black; border-radius: 4px; padding: 4px 8px; }"));
    field->setCursorPosition(m_remarkText.size());
    // textEdited fires for the user's own changes and not for text set by code, which suits a copy
    // of what is typed.
    connect(field, &QLineEdit::textEdited, this, [self](const QString& text) {
        if (self) self->m_remarkText = text;
    });
    connect(field, &QLineEdit::returnPressed, this, [self]() {
        if (self) self->saveRemark();
    });
    row->addWidget(field, 1);
    QToolButton* confirm = iconButtonUserProfile(QStringLiteral(":/assets/contacts/check.svg"),
                                                 QColor::fromRgba(kSwitchColour),
                                                 QStringLiteral("profileRemarkConfirm"), box);
    connect(confirm, &QToolButton::clicked, this, [self]() {
        if (self) self->saveRemark();
    });
    row->addWidget(confirm);
    QToolButton* cancel = iconButtonUserProfile(QStringLiteral(":/assets/contacts/close.svg"), weak,
                                                QStringLiteral("profileRemarkCancel"), box);
    connect(cancel, &QToolButton::clicked, this, [self]() {
        if (self) self->cancelEditRemark();
    });
    row->addWidget(cancel);
    // Kept for rebuild(), which gives it the focus, and for saveRemark(), which reads its text.
    m_remarkField = field;
    return box;
}

// Builds one row: title on the left, an optional widget on the right, then an optional arrow and a
// divider below. An empty onTap is passed for rows whose right-hand widget does the work. The row
// takes over rightWidget, which may be null.
QWidget* UserProfile::buildInfoItem(const QString& title, const QString& objectName,
                                    std::function<void()> onTap, QWidget* rightWidget,
                                    bool showArrow, bool showDivider) {
    const KUITheme theme = AppStyle::theme();
    auto* outer = new QWidget;
    outer->setObjectName(objectName);
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new NeighbourPageRouting::TapRow(std::move(onTap));
    row->setObjectName(objectName + QStringLiteral("Surface"));
    // The style is tied to the row's object name, so names must be unique among rows and valid in
    // a selector: "userProfilePinRow" gives "#userProfilePinRowSurface". Children keep their own
    // background.
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; }")
                           .arg(row->objectName(),
                                AppStyle::css(slotUserProfile(theme.white, KUIColors::kWhite))));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 14, 16, 14);
    line->setSpacing(8);
    auto* label = new QLabel(title, row);
    label->setObjectName(objectName + QStringLiteral("Title"));
    AppStyle::setFont(label, 16);
    label->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(AppStyle::css(slotUserProfile(theme.textColor, KUIColors::kBlack))));
    line->addWidget(label);
    if (rightWidget) {
        rightWidget->setParent(row);
        // The remark editor takes the row's free width; a switch keeps its size at the end.
        if (rightWidget->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed) {
            line->addStretch(1);
            line->addWidget(rightWidget, 0, Qt::AlignVCenter);
        } else {
            line->addWidget(rightWidget, 1);
        }
    } else {
        line->addStretch(1);
    }
    if (showArrow) {
        auto* arrow = new QLabel(row);
        arrow->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/chevron_right.svg"), 20,
                                   QColor::fromRgba(0xFFBBBBBB), devicePixelRatioF()));
        line->addSpacing(4);
        line->addWidget(arrow);
    }
    column->addWidget(row);
    if (showDivider) {
        auto* divider = new QWidget;
        divider->setObjectName(objectName + QStringLiteral("Divider"));
        divider->setAttribute(Qt::WA_StyledBackground, true);
        divider->setFixedHeight(1);
        // The line sits in a box with the row's colour and a 16 px left margin, so it starts under
        // the title while the strip to its left matches the row.
        auto* dividerBox = new QWidget;
        dividerBox->setAttribute(Qt::WA_StyledBackground, true);
        dividerBox->setStyleSheet(
            QStringLiteral("background: %1;")
                .arg(AppStyle::css(slotUserProfile(theme.white, KUIColors::kWhite))));
        auto* dividerLine = new QHBoxLayout(dividerBox);
        dividerLine->setContentsMargins(16, 0, 0, 0);
        divider->setStyleSheet(
            QStringLiteral("background: %1;")
                .arg(AppStyle::css(slotUserProfile(theme.weakDividerColor, 0xFFE5E5E5))));
        dividerLine->addWidget(divider);
        column->addWidget(dividerBox);
    }
    return outer;
}

SwitchButton* UserProfile::buildSwitch(const QString& objectName, bool on,
                                       std::function<void()> onToggle) {
    auto* button = new SwitchButton;
    button->setObjectName(objectName);
    // buildInfoItem() reads this policy to put the switch at the end of the row; without it the
    // switch would be given the whole free width.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setActiveColor(QColor::fromRgba(kSwitchColour));
    button->setChecked(on);
    // The requested state is ignored: each action works out the next value from the page's
    // members, and the rebuild after success sets the switch. Connecting after setChecked() means
    // the first state triggers no action.
    connect(button, &SwitchButton::toggleRequested, this,
            [onToggle = std::move(onToggle)](bool) { onToggle(); });
    return button;
}

// For a friend there is a delete button, plus send if showSendMessage is on. For others the second
// button adds the friend, and both vanish when isRestricted() holds, giving null.
QWidget* UserProfile::buildButtons() {
    const bool showSend = m_options.showSendMessage && (m_isFriend || !isRestricted());
    const bool showFriendButton = m_isFriend || !isRestricted();
    if (!showSend && !showFriendButton) return nullptr;
    const KUITheme theme = AppStyle::theme();
    auto* strip = new QWidget;
    strip->setObjectName(QStringLiteral("userProfileButtons"));
    strip->setAttribute(Qt::WA_StyledBackground, true);
    strip->setStyleSheet(QStringLiteral("#userProfileButtons { background: %1; }")
                             .arg(AppStyle::css(slotUserProfile(theme.white, KUIColors::kWhite))));
    auto* column = new QVBoxLayout(strip);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(12);
    const auto button = [strip](const QString& text, const QColor& fill, const QString& name) {
        auto* b = new QPushButton(text, strip);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(48);
        // name() writes the colour as #RRGGBB without alpha. darker(115) divides the brightness by
        // 1.15, so a value of 255 drops to about 221 while pressed.
        AppStyle::setStyleSheet(
            b, QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                              " border-radius: 8px; font-size: 16px; }"
                              "QPushButton:pressed { background: %2; }")
                   .arg(fill.name(), fill.darker(115).name()));
        return b;
    };
    const QPointer<UserProfile> self(this);
    if (showSend) {
        QPushButton* send =
            button(kSendMessageText, AppStyle::primary(), QStringLiteral("userProfileSendMessage"));
        connect(send, &QPushButton::clicked, this, [self]() {
            if (self) self->handleAction(QStringLiteral("sendMsg"));
        });
        column->addWidget(send);
    }
    if (showFriendButton) {
        QPushButton* second =
            m_isFriend ? button(kDeleteFriendText, slotUserProfile(theme.cautionColor, 0xFFFF584C),
                                QStringLiteral("userProfileDeleteFriend"))
                       : button(kAddFriendText, AppStyle::primary(),
                                QStringLiteral("userProfileAddFriend"));
        // Captured by value so that a click does what the button's label said when it was drawn.
        const bool isFriend = m_isFriend;
        connect(second, &QPushButton::clicked, this, [self, isFriend]() {
            if (!self) return;
            self->handleAction(isFriend ? QStringLiteral("deleteFriend")
                                        : QStringLiteral("addFriend"));
        });
        column->addWidget(second);
    }
    return strip;
}

// ---- actions

void UserProfile::copyAccount() {
    // Copies what the ID line shows, so the custom account goes to the clipboard when there is
    // one.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(shownAccount());
    ToastUtils::toast(QStringLiteral("复制成功"));
}

void UserProfile::startEditRemark() {
    // Editing starts from the saved remark, which discards text left over from an earlier attempt.
    m_remarkText = m_friend ? m_friend->friendRemark : QString();
    m_editing = true;
    rebuild();
}

void UserProfile::cancelEditRemark() {
    // Puts the saved remark back, so the abandoned text does not return with the next rebuild.
    m_remarkText = m_friend ? m_friend->friendRemark : QString();
    m_editing = false;
    rebuild();
}

// Sends the remark and changes the page only once the server has accepted it. On failure m_editing
// stays true, so the user keeps the text and can try again.
QCoro::Task<> UserProfile::saveRemark() {
    if (m_remarkField) m_remarkText = m_remarkField->text();
    // "  Bob " is saved as "Bob". Text of nothing but spaces becomes empty and is still sent,
    // which clears the remark.
    const QString remark = m_remarkText.trimmed();
    const QString userID = m_options.userID;
    const QPointer<UserProfile> self(this);
    const ChatResult result =
        co_await kitChatClient().friendshipManager().setFriendRemark(userID, remark);
    if (!self) co_return;
    if (result.code != 0) {
        ToastUtils::toast(QStringLiteral("修改失败"));
        co_return;
    }
    // The stored friend record is updated before rebuild(), since the label is drawn from it and
    // would otherwise show the old remark.
    if (m_friend) m_friend->friendRemark = remark;
    m_lastRemarkShown = remark;
    m_remarkText = remark;
    m_editing = false;
    rebuild();
    // The server call does not touch the local conversation list, so its shown name is changed
    // here.
    syncRemarkToConversationList(remark);
    ToastUtils::toastSuccess(QStringLiteral("修改成功"));
    if (m_options.onRemarkUpdate) m_options.onRemarkUpdate(remark);
}

// Renames the one-to-one conversation in the local model, both in the list and in the selected
// conversation, which the model hands out as separate copies.
void UserProfile::syncRemarkToConversationList(const QString& remark) {
    const QString id = QStringLiteral("c2c_") + m_options.userID;
    auto* model = serviceLocator.get<KUIConversationViewModel>();
    if (!model) return;
    const auto nameOf = [this, &remark](const ChatConversation& c) {
        // With the remark cleared the name becomes the conversation's user ID, or this page's user
        // ID if it has none.
        return remark.isEmpty() ? c.userID.value_or(m_options.userID) : remark;
    };
    // The list is copied, changed and set back as a whole, so this is skipped when the model does
    // not hold the conversation.
    if (model->getConversation(id)) {
        QList<ChatConversation> list = model->conversationList();
        for (ChatConversation& entry : list) {
            if (entry.conversationID == id) entry.showName = nameOf(entry);
        }
        model->setConversationList(std::move(list));
    }
    std::optional<ChatConversation> selected = model->selectedConversation();
    if (selected && selected->conversationID == id) {
        selected->showName = nameOf(*selected);
        model->setSelectedConversation(std::move(selected));
    }
}

QCoro::Task<> UserProfile::toggleMute() {
    const int old = m_recvOpt;
    // Any value other than 0 counts as on here. From 0 the next is 2, sent as
    // kReceiveWithoutNotification; from 2, or any other value, it is 0, sent as kReceive.
    const int next = old == 0 ? 2 : 0;
    const ReceiveOption option =
        old != 0 ? ReceiveOption::kReceive : ReceiveOption::kReceiveWithoutNotification;
    const QList<QString> ids{m_options.userID};
    const QPointer<UserProfile> self(this);
    const ChatResult result =
        co_await kitChatClient().messageManager().setPeerReceiveOption(option, ids);
    if (result.code != 0) {
        ToastUtils::toastError(result.code, result.desc);
        co_return;
    }
    // The setting is already changed on the server, so the toast below appears even if the page
    // has closed; only the member update and redraw need the page.
    if (self) {
        m_recvOpt = next;
        rebuild();
    }
    ToastUtils::toastSuccess(old != 0 ? QStringLiteral("已关闭消息免打扰")
                                      : QStringLiteral("已开启消息免打扰"));
}

// Pinning works on an existing conversation, so that is fetched first. If there is none, the user
// is told to send a message to create it, and nothing is changed.
QCoro::Task<> UserProfile::togglePin() {
    const QString conversationID = QStringLiteral("c2c_") + m_options.userID;
    const QPointer<UserProfile> self(this);
    ChatClient& client = kitChatClient();
    const auto fresh = co_await client.conversationManager().getConversation(conversationID);
    if (fresh.code != 0 || !fresh.data) {
        LogUtils::w(QStringLiteral("UserProfile pin: no conversation ") + fresh.desc);
        ToastUtils::toast(QStringLiteral("请先发送消息创建会话"));
        co_return;
    }
    if (!self) co_return;
    // Keeping the conversation also saves handleAction() a request when the user goes on to send a
    // message.
    m_conversation = fresh.data;
    rebuild();
    const bool next = !m_isPinned;
    const QString id = fresh.data->conversationID;
    const ChatResult result = co_await client.conversationManager().pinConversation(id, next);
    if (result.code != 0) {
        ToastUtils::toastError(result.code, result.desc);
        co_return;
    }
    if (self) {
        // Changed only after the server agreed, so after an error the switch still matches the
        // last confirmed state.
        m_isPinned = next;
        rebuild();
    }
    ToastUtils::toastSuccess(next ? QStringLiteral("已置顶") : QStringLiteral("已取消置顶"));
}

void UserProfile::clearHistory() {
    // The page may be closed while the question is open, so the confirm callback holds it weakly.
    const QPointer<UserProfile> self(this);
    NeighbourPageRouting::confirmSheet(this, QStringLiteral("您确定要清空聊天记录吗？"),
                                       QStringLiteral("确定"),
                                       QStringLiteral("profileClearConfirm"), [self]() {
                                           if (self) self->performClearHistory();
                                       });
}

QCoro::Task<> UserProfile::performClearHistory() {
    // After the wait nothing here uses a member, so no check of the page is needed and the result
    // is reported even if it has closed.
    const QString userID = m_options.userID;
    const ChatResult result = co_await kitChatClient().messageManager().clearPeerHistory(userID);
    if (result.code == 0) {
        ToastUtils::toastSuccess(QStringLiteral("聊天记录已清空"));
    } else {
        ToastUtils::toastError(result.code, result.desc);
    }
}

namespace {

// The call's code and the one user's own result must both say success.
std::optional<FriendOperationResult> failureForUserProfile(
    const ChatValueResult<QList<FriendOperationResult>>& result, const QString& userID) {
    // Returns nothing on success and a filled result on failure. A call code of 0 with an entry
    // for the user whose resultCode is 0 succeeds; the same call with a non-zero entry returns
    // that entry, its reason included.
    FriendOperationResult failure;
    failure.userID = userID;
    if (result.code != 0) {
        failure.resultCode = result.code;
        failure.resultInfo = result.desc;
        return failure;
    }
    if (result.data) {
        for (const FriendOperationResult& entry : *result.data) {
            // Entries for other users are skipped, and the first one for this user decides.
            if (entry.userID != userID) continue;
            if (entry.resultCode == 0) return std::nullopt;
            return entry;
        }
    }
    // The call succeeded but said nothing about the user, which is treated as a failure with code
    // -1 so that it is not taken for success.
    failure.resultCode = -1;
    failure.resultInfo = QStringLiteral("no result for the user");
    return failure;
}

}  // namespace

// Adds to or removes from the black list, depending on the state last shown, and judges both
// replies by the same test.
QCoro::Task<> UserProfile::toggleBlacklist() {
    const bool next = !m_isBlocked;
    const QList<QString> ids{m_options.userID};
    const QString userID = m_options.userID;
    const QPointer<UserProfile> self(this);
    FriendshipManager& friendship = kitChatClient().friendshipManager();
    ChatValueResult<QList<FriendOperationResult>> result;
    if (next) {
        result = co_await friendship.addToBlackList(ids);
    } else {
        result = co_await friendship.removeFromBlackList(ids);
    }
    if (const auto failure = failureForUserProfile(result, userID)) {
        ToastUtils::toastError(failure->resultCode, failure->resultInfo);
        co_return;
    }
    // The flag moves after success only; a failed call leaves the switch as it was.
    if (self) {
        m_isBlocked = next;
        rebuild();
    }
    ToastUtils::toastSuccess(next ? QStringLiteral("已加入黑名单")
                                  : QStringLiteral("已移出黑名单"));
}

// Runs the action named by the button: "sendMsg", "deleteFriend" or "addFriend"; other names do
// nothing. The name is taken by value because a reference could dangle once the coroutine waits.
QCoro::Task<> UserProfile::handleAction(QString action) {
    const QPointer<UserProfile> self(this);
    if (action == QLatin1String("sendMsg")) {
        // The load may have found no conversation or failed, so one more attempt is made before
        // giving up. Without a conversation there is no chat to open, and the action ends quietly.
        if (!m_conversation && !m_options.userID.isEmpty()) {
            const QString id = QStringLiteral("c2c_") + m_options.userID;
            const auto fresh = co_await kitChatClient().conversationManager().getConversation(id);
            if (!self) co_return;
            if (fresh.code == 0) m_conversation = fresh.data;
        }
        if (!m_conversation) co_return;
        // A copy, so the steps below do not depend on the member while pages are being opened and
        // closed.
        const ChatConversation conversation = *m_conversation;
        // A host that supplies this callback takes over the navigation completely.
        if (m_options.onClickSendMessage) {
            m_options.onClickSendMessage(conversation);
            co_return;
        }
        HomePageWideScreen* home = HomePageWideScreen::current();
        KUIKitWidePopup::resetStatus();
        if (home) {
            // With a wide-screen home the chat opens inside it and the pages above are closed;
            // without one the chat is pushed as a page of its own.
            home->navigateToChat(conversation);
            NeighbourPageRouting::popUntilHome(this);
            // A desktop dialog that holds this page (the black list's "个人资料") is one of the
            // routes above the home: it closes too, and with it the popup-showing flag.
            KUIKitWidePopup::closePopupOf(this);
        } else {
            NeighbourPageRouting::pushPage(this, Chat::builder(conversation),
                                           QStringLiteral("chat"));
        }
    } else if (action == QLatin1String("deleteFriend")) {
        // Deleting waits for the user's consent: the request is sent from the sheet's confirm
        // callback.
        NeighbourPageRouting::confirmSheet(this, QStringLiteral("确定要删除该好友吗？"),
                                           kDeleteFriendText,
                                           QStringLiteral("profileDeleteConfirm"), [self]() {
                                               if (self) self->performDeleteFriend();
                                           });
    } else if (action == QLatin1String("addFriend")) {
        AddFriend::Options options;
        options.userID = m_options.userID;
        options.showUserID = true;
        Navigator* root = navigatorKey();
        if (root) {
            // The function that creates the page holds its own copy of the options and does not
            // refer to this profile, so it can run after the profile has closed.
            root->push([options]() -> QWidget* { return new AddFriend(options); },
                       QStringLiteral("/addFriend"));
        }
    }
}

// Asks for deletion in the kBoth scope. The result entry for this user has to report success as
// well as the call itself.
QCoro::Task<> UserProfile::performDeleteFriend() {
    const QList<QString> ids{m_options.userID};
    const QString userID = m_options.userID;
    const QPointer<UserProfile> self(this);
    const auto result =
        co_await kitChatClient().friendshipManager().deleteFriends(FriendRelationScope::kBoth, ids);
    if (failureForUserProfile(result, userID)) {
        ToastUtils::toast(QStringLiteral("删除失败"));
        co_return;
    }
    ToastUtils::toastSuccess(QStringLiteral("删除成功"));
    // Leaving the page is the last step, since it may end the page's life and no member should be
    // used afterwards.
    if (self) closePage();
}

void UserProfile::closePage() {
    // The host's callback decides how the page goes away; without one the page is popped from the
    // navigation it was pushed on.
    if (m_options.onClose) {
        m_options.onClose();
    } else {
        NeighbourPageRouting::popPage(this);
    }
}
