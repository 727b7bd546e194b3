/*
 * Looks a user up by the typed text, or takes a user ID given in the options, and shows a result
 * row or a friend request form. A search maps the text to a user ID, fetches the profile into
 * m_found and lets render() choose the widgets from the current state. Clicking the row checks the
 * relation: a resultType of 0 leads to the form, another value closes the page and opens the
 * user's profile in a popup. The look-ups are coroutines, so they check that the page still exists
 * before using it after a wait.
 */
#include "src/contact/add_friend.h"

#include "chat_client.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "data_services/services/friendship_services.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/progress_spinner.h"
#include "src/widgets/tinted_icon.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

std::optional<UserInfo> ownProfileAddFriend() {
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    return core ? core->selfInfo() : std::nullopt;
}

QString shownNameAddFriend(const UserInfo& user) {
    const QString nick = user.nickName.value_or(QString());
    return nick.isEmpty() ? user.userID : nick;
}

// The found user's picture: the face, else the name's first character on a light tint.
QWidget* faceBoxAddFriend(const UserInfo& user, int side, int radius, bool personIcon) {
    const QString face = user.faceUrl.value_or(QString());
    const QColor primary = AppStyle::primary();
    QColor tint = primary;
    tint.setAlphaF(0.1);
    if (!face.isEmpty()) {
        AvatarOptions options;
        options.borderRadius = BorderRadius::all(radius);
        auto* avatar = new Avatar(face, options);
        avatar->setFixedSize(side, side);
        return avatar;
    }
    auto* box = new QLabel;
    box->setFixedSize(side, side);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px; color: %3;")
                           .arg(AppStyle::css(tint))
                           .arg(radius)
                           .arg(AppStyle::css(primary)));
    if (personIcon) {
        box->setPixmap(
            tintedSvg(QStringLiteral(":/assets/contacts/person.svg"), side / 2, primary));
    } else {
        AppStyle::setFont(box, 22);
        box->setText(shownNameAddFriend(user).left(1));
    }
    return box;
}

const NeighbourPageRouting::LookUpNames kLookUpNamesAddFriend{QStringLiteral("addFriend"),
                                                              QStringLiteral("Account")};

}  // namespace

// Order matters here: render() needs m_layout, m_searchPage and m_resultLayout, and the fetch for
// a given user reads m_input, so both come after the search page is built.
AddFriend::AddFriend(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    if (const auto own = ownProfileAddFriend()) m_ownUserID = own->userID;
    m_layout = NeighbourPageRouting::colouredPage(this, QStringLiteral("addFriendPage"),
                                                  AppStyle::weakBackground());

    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    if (!desktop) {
        m_bar = new PageAppBar(kTitle, this);
        m_bar->setBackVisible(true);
        // The bar's own pop is replaced by what this page's back means.
        m_bar->backButton()->disconnect();
        connect(m_bar->backButton(), &QAbstractButton::clicked, this, [this]() { back(); });
        m_layout->addWidget(m_bar);
    }

    const NeighbourPageRouting::LookUpSearch search = NeighbourPageRouting::lookUpSearch(
        this, kLookUpNamesAddFriend, kHint, [this]() { onSearch(); });
    m_searchPage = search.page;
    m_input = search.input;
    m_resultLayout = search.results;
    m_layout->addWidget(m_searchPage, 1);

    render();
    // A given user is fetched without a search, so m_searched stays false: if the fetch fails, the
    // plain search page remains, with no not-found notice.
    if (m_options.userID && !m_options.userID->isEmpty()) fetchUserInfo(*m_options.userID);
}

// A user given in the options goes to the form without m_formFlag; a searched user needs the flag,
// set by handleResultClick(). With "1001" given, the search page shows until the fetch fills
// m_found, and the render() after it brings the form.
bool AddFriend::isFormShown() const {
    const bool given = m_options.userID && !m_options.userID->isEmpty();
    return m_found && !m_loading && (given || m_formFlag);
}

// With account "alice" and user ID "1001" this gives "ID: alice"; with an empty or unknown
// account, "ID: 1001". When showUserID is off, only the bare label is returned.
QString AddFriend::idLine() const {
    if (!m_options.showUserID || !m_found) return QStringLiteral("ID: ");
    const QString shown = m_account && !m_account->isEmpty() ? *m_account : m_found->userID;
    return QStringLiteral("ID: ") + shown;
}

// ---- look-up

QCoro::Task<> AddFriend::onSearch() {
    const QString text = m_input->text().trimmed();
    if (text.isEmpty()) co_return;
    m_loading = true;
    m_searched = true;
    m_found.reset();
    // A leftover account would show on the next user's ID line and make fetchUserInfo() skip its
    // account look-up.
    m_account.reset();
    render();
    const QPointer<AddFriend> self(this);
    const auto own = ownProfileAddFriend();
    // With an own user ID known, the text is taken as a custom account and mapped to a user ID
    // first; otherwise the text itself is used as the user ID.
    if (own && !own->userID.isEmpty()) {
        co_await searchByComparingCustomAccount(text);
    } else {
        co_await fetchUserInfo(text);
    }
    if (self) Q_EMIT self->searchFinished();
}

QCoro::Task<> AddFriend::searchByComparingCustomAccount(QString text) {
    const QPointer<AddFriend> self(this);
    const std::optional<CustomAccountMapping::Found> found =
        co_await CustomAccountMapping::lookUp(text);
    if (!self) co_return;
    QString userID;
    if (found) {
        m_account = found->account;
        userID = found->userID;
    }
    // Runs even when no mapping was found and userID is empty, because fetchUserInfo() is what
    // clears m_loading and replaces the spinner.
    co_await fetchUserInfo(userID);
}

// Shared by the search, the user given in the options and loadCustomAccount(). On failure m_found
// keeps its value: onSearch() has reset it, so the not-found notice appears, while a user found by
// an earlier fetch stays on the page.
QCoro::Task<> AddFriend::fetchUserInfo(QString userID) {
    const QPointer<AddFriend> self(this);
    const QList<QString> ids{userID};
    const auto users = co_await kitChatClient().getUsersInfo(ids);
    if (!self) co_return;
    m_loading = false;
    if (users.code == 0 && users.data && !users.data->isEmpty()) {
        m_found = users.data->first();
        render();
        // The user is already drawn; the account follows. Once m_account holds a value this step
        // is skipped, which ends the cycle in which loadCustomAccount() calls back into this
        // method.
        if (!m_account) {
            const QString text = m_input->text().trimmed();
            co_await loadCustomAccount(text);
        }
        co_return;
    }
    render();
}

QCoro::Task<> AddFriend::loadCustomAccount(QString text) {
    const QPointer<AddFriend> self(this);
    const std::optional<CustomAccountMapping::Found> found =
        co_await CustomAccountMapping::lookUp(text);
    if (!self || !found) co_return;
    // Set before the repeated fetch, so that the fetch finds m_account filled, redraws the page
    // and goes no further.
    m_account = found->account;
    co_await fetchUserInfo(found->userID);
}

// ---- the found user

QCoro::Task<> AddFriend::handleResultClick() {
    if (!m_found) co_return;
    const QString userID = m_found->userID;
    const QList<QString> ids{userID};
    const QPointer<AddFriend> self(this);
    const auto relation =
        co_await kitChatClient().friendshipManager().checkFriend(FriendRelationScope::kBoth, ids);
    if (!self) co_return;
    if (relation.code != 0 || !relation.data || relation.data->isEmpty()) co_return;
    if (relation.data->first().resultType == 0) {
        m_formFlag = true;
        render();
        co_return;
    }
    // Taken before closing, while the page still has its place in the window. Without a parent,
    // window() would be the page itself, which is about to close, so there is no fallback then.
    QPointer<QWidget> fallback = parentWidget() ? window() : nullptr;
    closePage();
    // The timer has no context object, so it fires even if the page has been deleted. Hence the
    // static function, the guarded pointer and the copied ID.
    QTimer::singleShot(100, [fallback, userID]() { openFoundProfile(fallback, userID); });
}

void AddFriend::openFoundProfile(QPointer<QWidget> fallback, QString userID) {
    KUIKitWidePopup::resetStatus();
    QWidget* context = HomePageWideScreen::current();
    if (!context) context = fallback;
    if (!context) return;
    KUIKitPopupOptions popup;
    popup.width = kProfilePopupWidth;
    popup.height = kProfilePopupHeight;
    popup.isDarkBackground = false;
    KUIKitWidePopup::ContentBuilder builder =
        [userID](KUIKitWidePopup::ClosePopup close) -> QWidget* {
        UserProfile::Options profile;
        profile.userID = userID;
        profile.showSendMessage = true;
        profile.onClose = [close]() { close(std::nullopt); };
        profile.onClickSendMessage = [close](const ChatConversation& conversation) {
            qDebug().noquote() << "AddFriend: onClickSendMessage triggered";
            close(std::nullopt);
            QTimer::singleShot(100, [conversation]() {
                qDebug().noquote() << "AddFriend: delayed navigation starting";
                try {
                    KUIKitWidePopup::resetStatus();
                } catch (const std::exception& error) {
                    // An exception must not leave a Qt event handler, so it is logged and the
                    // navigation goes on.
                    qDebug().noquote()
                        << "AddFriend: resetStatus error " + QString::fromUtf8(error.what());
                }
                // Asked for again rather than captured, because the home page may have changed or
                // gone during the delay.
                HomePageWideScreen* home = HomePageWideScreen::current();
                if (!home) {
                    qDebug().noquote() << "AddFriend: homeState is null!";
                    return;
                }
                qDebug().noquote() << "AddFriend: calling homeState.navigateToChat";
                home->navigateToChat(conversation);
                NeighbourPageRouting::popUntilHome(home);
            });
        };
        return new UserProfile(std::move(profile));
    };
    KUIKitWidePopup::showPopupWindow(std::move(builder), context, std::move(popup));
}

// The form's texts are read before closePage(), since closing may destroy the fields. The guarded
// pointers give empty texts if the form is gone.
void AddFriend::sendRequest() {
    if (!m_found) return;
    auto* service = serviceLocator.get<FriendshipServices>();
    const QString userID = m_found->userID;
    const QString wording = m_wording ? m_wording->toPlainText() : QString();
    const QString remark = m_remark ? m_remark->text() : QString();
    // The kit reports the outcome itself; the page is gone by then.
    if (service)
        service->addFriend(FriendRelationScope::kBoth, userID, wording, kFriendGroup, remark);
    closePage();
}

void AddFriend::closePage() {
    if (m_options.onClose) {
        m_options.onClose();
    } else {
        NeighbourPageRouting::popPage(this);
    }
}

// From a form reached through a search this returns to the result row, which can be rebuilt
// because m_found is kept. A user given in the options has no results behind the form, so the page
// closes.
void AddFriend::back() {
    const bool given = m_options.userID && !m_options.userID->isEmpty();
    if (isFormShown() && !given) {
        m_formFlag = false;
        render();
        return;
    }
    closePage();
}

// ---- layout

void AddFriend::render() {
    const bool form = isFormShown();
    if (form) {
        if (m_form) m_form->deleteLater();
        m_form = customAddFriendRequestWidget();
        m_layout->addWidget(m_form, 1);
        m_searchPage->hide();
        m_form->show();
    } else {
        if (m_form) {
            m_form->hide();
            m_form->deleteLater();
            // deleteLater() frees the form only once control is back in the event loop, so the
            // plain pointer is cleared now to keep the next render off it.
            m_form = nullptr;
        }
        m_searchPage->show();
        QWidget* shown = nullptr;
        Qt::Alignment alignment;
        // Loading comes first, then a found user; a search that ended with neither gives the
        // not-found notice. Before the first search nothing applies and shown stays null.
        if (m_loading) {
            shown = new ProgressSpinner(36);
            shown->setObjectName(QStringLiteral("addFriendLoading"));
            alignment = Qt::AlignHCenter;
        } else if (m_found) {
            shown = buildResultRow();
        } else if (m_searched) {
            shown = NeighbourPageRouting::lookUpNotFound(kNotFoundText,
                                                         QStringLiteral("addFriendNotFound"));
        }
        NeighbourPageRouting::showLookUpResult(m_resultLayout, shown, alignment);
    }
    Q_EMIT changed();
}

QWidget* AddFriend::buildResultRow() {
    const QPointer<AddFriend> self(this);
    return NeighbourPageRouting::lookUpResultRow(
        kLookUpNamesAddFriend,
        {faceBoxAddFriend(*m_found, 50, 6, true), shownNameAddFriend(*m_found), {idLine()}},
        [self]() {
            if (self) self->handleResultClick();
        });
}

// Builds the request form for m_found, which must be set; render() ensures this through
// isFormShown(). The fields it leaves in m_wording and m_remark are what sendRequest() reads.
QWidget* AddFriend::customAddFriendRequestWidget() {
    const auto [form, column] =
        NeighbourPageRouting::lookUpForm(this, kLookUpNamesAddFriend,
                                         {faceBoxAddFriend(*m_found, 58, 8, false),
                                          shownNameAddFriend(*m_found),
                                          {idLine(), QStringLiteral("暂无个性签名")}},
                                         true);
    column->addSpacing(12);

    const auto own = ownProfileAddFriend();
    QString me = own ? own->nickName.value_or(QString()) : QString();
    if (me.isEmpty()) me = m_ownUserID;
    m_wording = new QPlainTextEdit(QStringLiteral("我是") + me, form);
    m_wording->setObjectName(QStringLiteral("addFriendWording"));
    AppStyle::setFont(m_wording, 15);
    // Measured from the widget's font, so it follows setFont(): with a line spacing of 20 px the
    // field is 5 * 20 + 16 = 116 px high.
    m_wording->setFixedHeight(QFontMetrics(m_wording->font()).lineSpacing() * 5 + 16);
    m_wording->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; border: none;"
                       " padding: 4px 12px; }"));
    column->addWidget(m_wording);

    auto* hint = new QLabel(QStringLiteral("请填写备注和分组"), form);
    AppStyle::setFont(hint, 13);
    hint->setStyleSheet(QStringLiteral("color: grey; padding: 8px 16px;"));
    column->addWidget(hint);

    auto* block = new QWidget(form);
    block->setObjectName(QStringLiteral("addFriendRemarkBlock"));
    block->setAttribute(Qt::WA_StyledBackground, true);
    // The #name selector limits the white to this block; a bare rule would also reach the labels
    // and the field inside it.
    block->setStyleSheet(QStringLiteral("#addFriendRemarkBlock { background: white; }"));
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(16, 0, 16, 0);
    blockColumn->setSpacing(0);
    auto* remarkRow = new QHBoxLayout;
    remarkRow->setContentsMargins(0, 12, 0, 12);
    auto* remarkTitle = new QLabel(QStringLiteral("备注"), block);
    AppStyle::setFont(remarkTitle, 15);
    remarkTitle->setFixedWidth(60);
    remarkRow->addWidget(remarkTitle);
    m_remark = new QLineEdit(block);
    m_remark->setObjectName(QStringLiteral("addFriendRemark"));
    m_remark->setFrame(false);
    AppStyle::setFont(m_remark, 15);
    remarkRow->addWidget(m_remark, 1);
    blockColumn->addLayout(remarkRow);
    auto* divider = new QWidget(block);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppStyle::css(AppStyle::weakDivider())));
    blockColumn->addWidget(divider);
    auto* groupRow = new QHBoxLayout;
    groupRow->setContentsMargins(0, 12, 0, 12);
    auto* groupTitle = new QLabel(QStringLiteral("分组"), block);
    AppStyle::setFont(groupTitle, 15);
    groupRow->addWidget(groupTitle);
    groupRow->addStretch(1);
    // Shows the same constant that sendRequest() passes as the group, so the two must stay
    // together.
    auto* groupValue = new QLabel(kFriendGroup, block);
    groupValue->setObjectName(QStringLiteral("addFriendGroup"));
    AppStyle::setFont(groupValue, 15);
    groupValue->setStyleSheet(QStringLiteral("color: grey;"));
    groupRow->addWidget(groupValue);
    auto* arrow = new QLabel(block);
    arrow->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/chevron_right.svg"), 18,
                               QColor::fromRgba(0xFFBBBBBB), devicePixelRatioF()));
    groupRow->addWidget(arrow);
    blockColumn->addLayout(groupRow);
    column->addWidget(block);
    column->addSpacing(24);

    auto* sendBox = new QHBoxLayout;
    sendBox->setContentsMargins(16, 0, 16, 0);
    auto* send = new QPushButton(kSendText, form);
    send->setObjectName(QStringLiteral("addFriendSend"));
    send->setCursor(Qt::PointingHandCursor);
    send->setFixedHeight(48);
    AppStyle::setStyleSheet(send, AppStyle::primaryButtonStyle(6));
    connect(send, &QPushButton::clicked, this, &AddFriend::sendRequest);
    sendBox->addWidget(send);
    column->addLayout(sendBox);
    column->addStretch(1);
    return form;
}
