/*
 * Shows a user's profile as a column of sections that is built from scratch on each change. The
 * model loads the profile for m_userID and signals changed; render() then shows the waiting page
 * or asks renderSection() for a widget per entry of m_sectionOrder. Section callbacks lead to the
 * handle methods, which call the model, and the result comes back through the same signal. Because
 * the widgets are thrown away each time, the state of the remark editor lives in m_isEditing and
 * m_editorText, which remarkBar() reads and saveRemark() sends.
 */
#include "ui/views/KIMUIKitProfile/kim_uikit_profile.h"

#include "business_logic/kui_profile_view_model.h"
#include "business_logic/kui_self_info_view_model.h"
#include "data_services/service_locator.h"
#include "theme/color.h"
#include "theme/kui_default_colors.h"
#include "ui/controller/kim_uikit_profile_controller.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_operation_item.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_userinfo_card/kim_uikit_profile_userinfo_card.h"
#include "ui/views/KIMUIKitProfile/widget/kim_uikit_profile_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/staggered_dots_wave.h"
#include "ui/widgets/tinted_svg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kDefaultWideProfile = KUIColors::kWhite;

QToolButton* iconButton(const QString& objectName, const QString& svg, const QColor& color,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    // The tint is part of the picture, so a new theme colour needs a new button; render() makes
    // one on a theme change.
    button->setIcon(QIcon(kuiTintedSvg(svg, QSize(18, 18), color, 2.0)));
    button->setIconSize(QSize(18, 18));
    return button;
}

// Asked on each use instead of being stored, so a render goes by the answer of that moment.
bool isDesktop() {
    return KUIKitScreenUtils::getFormFactor() == DeviceType::Desktop;
}

}  // namespace

KIMUIKitProfile::KIMUIKitProfile(QString userID, QList<ProfileWidgetEnum> sectionOrder,
                                 std::optional<ProfileWidgetBuilder> profileWidgetBuilder,
                                 std::optional<ProfileLifeCycle> lifeCycle, QWidget* parent)
    : KIMUIKitState(parent),
      m_userID(std::move(userID)),
      m_sectionOrder(std::move(sectionOrder)),
      m_builder(std::move(profileWidgetBuilder)),
      m_model(new KUIProfileViewModel(this)),
      m_controller(new KIMUIKitProfileController(this)),
      m_theme(currentTheme()),
      m_stack(new QStackedWidget(this)),
      m_wave(nullptr),
      m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("kimUIKitProfile"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    auto* waiting = new QWidget(m_stack);
    waiting->setObjectName(QStringLiteral("profileLoading"));
    auto* waitingLayout = new QVBoxLayout(waiting);
    m_wave = new StaggeredDotsWave(48, Qt::gray, waiting);
    m_wave->setObjectName(QStringLiteral("profileLoadingWave"));
    waitingLayout->addWidget(m_wave, 0, Qt::AlignCenter);
    // Being added first gives the waiting page index 0, and the scroll area added after it gets
    // index 1. render() switches by these numbers, so the order matters.
    m_stack->addWidget(waiting);

    m_scroll->setObjectName(QStringLiteral("profileScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stack->addWidget(m_scroll);

    m_model->setLifeCycle(std::move(lifeCycle));
    m_controller->setModel(m_model);
    // Connected before the first load starts, with the hooks and the controller's model already
    // set, so that even an answer that comes at once is rendered.
    connect(m_model, &KUIProfileViewModel::changed, this, &KIMUIKitProfile::render);
    m_model->loadData(m_userID);
    render();
}

KIMUIKitProfile::~KIMUIKitProfile() {
    // Loads still running store nothing more into the page's model.
    m_controller->dispose();
}

// Returns early just when this user's profile is already loaded. The same ID with a profile that
// is still missing starts the load again, so the call also serves as a retry.
void KIMUIKitProfile::setUserID(const QString& userID) {
    const auto& profile = m_model->userProfile();
    if (userID == m_userID && profile && profile->friendInfo &&
        profile->friendInfo->userID == userID) {
        return;
    }
    m_userID = userID;
    // An open editor belongs to the former user; left open, it would offer that user's typed
    // remark for the new one.
    m_isEditing = false;
    // With the profile cleared isLoading() is true, so a render before the new data arrives shows
    // the waiting page and not the former user.
    m_model->setUserProfile(std::nullopt);
    m_model->loadData(m_userID);
}

// A profile without friend info counts as loading too. renderSection() and remarkBar() rely on
// this, as they dereference both optionals without a check.
bool KIMUIKitProfile::isLoading() const {
    const auto& profile = m_model->userProfile();
    return !profile || !profile->friendInfo;
}

bool KIMUIKitProfile::isFriend() const {
    return m_model->friendType() != 0;
}

// An unknown identity on either side gives false, so the block and add or delete sections stay
// visible until the signed-in user's own info is there.
bool KIMUIKitProfile::isSelf() const {
    const auto& profile = m_model->userProfile();
    if (!profile || !profile->friendInfo) return false;
    auto* selfInfo = serviceLocator.get<KUISelfInfoViewModel>();
    if (!selfInfo || !selfInfo->selfInfo()) return false;
    return profile->friendInfo->userID == selfInfo->selfUserID();
}

// Prefers the loaded conversation and otherwise assembles one, so callers get a usable ID and name
// in both cases. The name falls back in steps: remark "Bo" with nickname "Robert" shows "Bo",
// without a remark "Robert", and without both the user ID.
ChatConversation KIMUIKitProfile::shownConversation() const {
    const auto& profile = m_model->userProfile();
    if (profile && profile->conversation) return *profile->conversation;
    ChatConversation conversation;
    conversation.conversationID = KUIProfileViewModel::kC2CConversationPrefix + m_userID;
    conversation.type = 1;
    conversation.userID = m_userID;
    const FriendInfo info = profile && profile->friendInfo ? *profile->friendInfo : FriendInfo{};
    const QString nick = info.userProfile.nickName.value_or(QString());
    conversation.showName = !info.friendRemark.isEmpty() ? info.friendRemark
                            : !nick.isEmpty()            ? nick
                                                         : m_userID;
    conversation.faceUrl = info.userProfile.faceUrl.value_or(QString());
    return conversation;
}

void KIMUIKitProfile::handleAddToBlockList(bool value) {
    const auto& profile = m_model->userProfile();
    // The ID in the loaded record comes first; m_userID stands in while there is none.
    const QString id = profile && profile->friendInfo ? profile->friendInfo->userID : m_userID;
    m_model->addToBlackList(value, id);
}

void KIMUIKitProfile::handlePinConversation(bool value) {
    // A user without a loaded conversation is pinned under the ID that shownConversation() builds
    // from the prefix and m_userID.
    m_model->pinedConversation(value, shownConversation().conversationID);
}

void KIMUIKitProfile::handleMuteMessage(bool value) {
    const auto& profile = m_model->userProfile();
    const QString id = profile && profile->friendInfo ? profile->friendInfo->userID : m_userID;
    m_model->setMessageDisturb(id, value);
}

void KIMUIKitProfile::handleAddFriend() {
    const auto& profile = m_model->userProfile();
    const QString id = profile && profile->friendInfo ? profile->friendInfo->userID : m_userID;
    m_model->addFriend(id);
}

// Closes the page after a deletion that brought a result; an empty result leaves it open. The ID
// is copied before the wait because profile refers into the model, and self is checked after it
// because the page may be closed meanwhile.
QCoro::Task<> KIMUIKitProfile::handleDeleteFriend() {
    const QPointer<KIMUIKitProfile> self(this);
    const auto& profile = m_model->userProfile();
    const QString id = profile && profile->friendInfo ? profile->friendInfo->userID : m_userID;
    // GCC 12: named locals before co_await (see README, Contributing)
    auto task = m_model->deleteFriend(id);
    const std::optional<FriendOperationResult> result = co_await std::move(task);
    if (!self || !result) co_return;
    // Inside a kit popup only that popup goes; the host's route stays.
    if (KUIKitWidePopup::closePopupOf(this)) co_return;
    Q_EMIT popRequested();
}

void KIMUIKitProfile::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    // The wave belongs to the waiting page, which is not rebuilt, so it gets its new colour here;
    // the sections take theirs from m_theme in render().
    m_wave->setColor(m_theme.weakTextColor.value_or(QColor(Qt::gray)));
    render();
}

QWidget* KIMUIKitProfile::placeholder(const QString& text) const {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("profilePlaceholder"));
    label->setWordWrap(true);
    return label;
}

void KIMUIKitProfile::render() {
    // The old sections go at once from the tree (a switch may still be in its click handler,
    // so they are deleted later).
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (isLoading()) {
        m_stack->setCurrentIndex(0);
        return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("profileSections"));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    if (isDesktop()) {
        palette.setColor(QPalette::Window, m_theme.wideBackgroundColor.value_or(
                                               QColor::fromRgba(kDefaultWideProfile)));
    }
    content->setPalette(palette);
    auto* column = new QVBoxLayout(content);
    // The desktop column has 24 px of margin on all sides; elsewhere the rows reach the edges.
    const int side = isDesktop() ? 24 : 0;
    column->setContentsMargins(side, side, side, side);
    column->setSpacing(0);
    for (ProfileWidgetEnum section : m_sectionOrder) {
        QWidget* widget = renderSection(section);
        // A null widget means that the section does not apply to this user; it is skipped and
        // leaves no gap.
        if (!widget) continue;
        // The sections arrive without a parent. From here content owns them, a widget from the
        // host's custom builder included, and they are deleted together with it.
        widget->setParent(content);
        column->addWidget(widget);
    }
    column->addStretch(1);
    m_scroll->setWidget(content);
    m_content = content;
    m_stack->setCurrentIndex(1);
}

// Needs a loaded profile, which render() ensures by returning early while isLoading(). The
// references point into the model and are used during this call alone; the callbacks capture self
// and look up the current profile when they run.
QWidget* KIMUIKitProfile::renderSection(ProfileWidgetEnum section) {
    const kui::UserProfile& profile = *m_model->userProfile();
    const FriendInfo& info = *profile.friendInfo;
    const UserInfo& user = info.userProfile;
    const QPointer<KIMUIKitProfile> self(this);
    switch (section) {
        case ProfileWidgetEnum::userInfoCard:
            return new KIMUIKitProfileUserInfoCard(user);
        case ProfileWidgetEnum::addToBlockListBar:
            if (isSelf()) return nullptr;
            return KIMUIKitProfileWidget::addToBlackListBar(m_model->isBlocked(), [self](bool v) {
                if (self) self->handleAddToBlockList(v);
            });
        case ProfileWidgetEnum::pinConversationBar: {
            // Without a loaded conversation the switch starts as not pinned.
            const bool pinned = profile.conversation && profile.conversation->isPinned;
            return KIMUIKitProfileWidget::pinConversationBar(pinned, [self](bool v) {
                if (self) self->handlePinConversation(v);
            });
        }
        case ProfileWidgetEnum::messageMute:
            return KIMUIKitProfileWidget::messageDisturb(m_model->isDisturb(), [self](bool v) {
                if (self) self->handleMuteMessage(v);
            });
        case ProfileWidgetEnum::searchBar:
            return placeholder(kSearchBarText);
        case ProfileWidgetEnum::portraitBar:
            return KIMUIKitProfileWidget::portraitBar(
                KIMUIKitProfileWidget::defaultPortraitWidget(user));
        case ProfileWidgetEnum::nicknameBar:
            return KIMUIKitProfileWidget::nicknameBar(user.nickName.value_or(QString()));
        case ProfileWidgetEnum::userAccountBar:
            return KIMUIKitProfileWidget::userAccountBar(user.userID);
        case ProfileWidgetEnum::signatureBar:
            return KIMUIKitProfileWidget::signatureBar(user.selfSignature.value_or(QString()));
        case ProfileWidgetEnum::genderBar:
            return KIMUIKitProfileWidget::genderBar(user.gender.value_or(0));
        case ProfileWidgetEnum::birthdayBar:
            return KIMUIKitProfileWidget::birthdayBar(user.birthday);
        case ProfileWidgetEnum::addAndDeleteArea: {
            // Nobody adds or deletes themselves, so the user's own profile has no such area.
            if (isSelf()) return nullptr;
            auto onAdd = [self]() {
                if (self) self->handleAddFriend();
            };
            auto onDelete = [self]() {
                if (self) self->handleDeleteFriend();
            };
            if (isDesktop()) {
                return KIMUIKitProfileWidget::addAndDeleteAreaWide(
                    shownConversation(), m_model->friendType(), m_model->isBlocked(), m_theme,
                    onAdd, onDelete);
            }
            return KIMUIKitProfileWidget::addAndDeleteArea(
                shownConversation(), m_model->friendType(), m_model->isBlocked(), m_theme, onAdd,
                onDelete);
        }
        case ProfileWidgetEnum::operationDivider: {
            const QColor color =
                m_theme.weakDividerColor.value_or(QColor::fromRgba(KUIColors::kWeakDivider));
            if (isDesktop()) {
                return KIMUIKitProfileWidget::operationDivider(color, QMargins(0, 4, 0, 4), 1);
            }
            return KIMUIKitProfileWidget::operationDivider(color, QMargins(), 10);
        }
        case ProfileWidgetEnum::remarkBar:
            // A remark is kept per friend, so for other users the row is left out.
            if (!isFriend()) return nullptr;
            return remarkBar();
        case ProfileWidgetEnum::customBuilderOne:
            // The host's widget takes the place of the placeholder if both the builder struct and
            // its first function are set. The conversation passed may be an assembled one.
            if (m_builder && m_builder->customBuilderOne) {
                return m_builder->customBuilderOne(isFriend(), info, shownConversation());
            }
            return placeholder(kCustomPlaceholder);
        case ProfileWidgetEnum::customBuilderTwo:
        case ProfileWidgetEnum::customBuilderThree:
        case ProfileWidgetEnum::customBuilderFour:
        case ProfileWidgetEnum::customBuilderFive:
            return placeholder(kCustomPlaceholder);
    }
    return nullptr;
}

// Builds the remark row in one of two states: a label with an edit button, or a line edit with
// confirm and cancel. Switching between them means setting m_isEditing and rendering again.
QWidget* KIMUIKitProfile::remarkBar() {
    const QString remark = m_model->userProfile()->friendInfo->friendRemark;
    // A remark that changed in the model replaces the editor text while the editor is closed.
    // During editing the typed text wins, so a render caused by another change does not wipe it.
    if (!m_isEditing && remark != m_lastRemark) {
        m_editorText = remark;
        m_lastRemark = remark;
    }
    const QColor weak = m_theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kWeakText));
    const QColor primary = m_theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary));
    const QPointer<KIMUIKitProfile> self(this);

    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("profileRemarkEditor"));
    auto* row = new QHBoxLayout(right);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    if (!m_isEditing) {
        auto* label = new QLabel(right);
        label->setObjectName(QStringLiteral("profileRemarkText"));
        QFont font = label->font();
        KUITextScale::setFont(label, font, 14);
        const QString shown = remark.isEmpty() ? kRemarkPlaceholder : remark;
        // Measured after setFont(), so the cut matches the size shown. Text wider than 240 px ends
        // in an ellipsis, and the tooltip keeps it whole.
        label->setText(label->fontMetrics().elidedText(shown, Qt::ElideRight, 240));
        label->setToolTip(shown);
        if (remark.isEmpty()) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, weak);
            label->setPalette(palette);
        }
        // The stretch goes before the label on phones, pushing the row to the right, and after the
        // button on the desktop, keeping it at the left.
        if (!isDesktop()) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addStretch(1);
        }
        row->addWidget(label);
        auto* edit = iconButton(QStringLiteral("profileRemarkEdit"),
                                QStringLiteral(":/images/profile/edit.svg"), weak, right);
        connect(edit, &QToolButton::clicked, this, [self, remark]() {
            if (!self) return;
            // Editing starts from the stored remark, so text left over from an earlier attempt
            // does not come back.
            self->m_editorText = remark;
            self->m_isEditing = true;
            // After the click: the row is rebuilt.
            QTimer::singleShot(0, self, [self]() {
                if (self) self->render();
            });
        });
        row->addWidget(edit);
        if (isDesktop()) row->addStretch(1);
    } else {
        // A render during editing replaces this field; the new one starts with the text typed so
        // far and the cursor at its end.
        auto* field = new QLineEdit(m_editorText, right);
        field->setObjectName(QStringLiteral("profileRemarkField"));
        field->setCursorPosition(int(m_editorText.size()));
        field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1;"
                                            " border-radius: 4px; padding: 2px 6px; }")
                                 .arg(kuiCssRgb(KUIColors::kOutlineGrey)));
        // Each change is stored at once, because the model may signal and cause a rebuild at any
        // moment between two keystrokes.
        connect(field, &QLineEdit::textChanged, this, [self](const QString& text) {
            if (self) self->m_editorText = text;
        });
        connect(field, &QLineEdit::returnPressed, this, [self]() {
            if (self) self->saveRemark();
        });
        row->addWidget(field, 1);
        auto* confirm = iconButton(QStringLiteral("profileRemarkConfirm"),
                                   QStringLiteral(":/images/popup/check.svg"), primary, right);
        connect(confirm, &QToolButton::clicked, this, [self]() {
            if (self) self->saveRemark();
        });
        row->addWidget(confirm);
        auto* cancel = iconButton(QStringLiteral("profileRemarkCancel"),
                                  QStringLiteral(":/images/popup/close.svg"), weak, right);
        connect(cancel, &QToolButton::clicked, this, [self, remark]() {
            if (!self) return;
            // Cancelling puts the stored remark back before the editor closes, and nothing is
            // sent.
            self->m_editorText = remark;
            self->m_isEditing = false;
            // Deferred as for the edit button: the cancel button is itself part of the row that
            // render() removes.
            QTimer::singleShot(0, self, [self]() {
                if (self) self->render();
            });
        });
        row->addWidget(cancel);
        // The field is not yet in the window here, so focus waits for the event loop. With the
        // field as context, a rebuild that deletes it first also drops the call.
        QTimer::singleShot(0, field, [field]() { field->setFocus(Qt::OtherFocusReason); });
    }

    KIMUIKitOperationItem::Options options;
    options.operationRightWidget = right;
    options.smallCardMode = true;
    options.wideEditText = kRemarkPlaceholder;
    options.showAllowEditStatus = false;
    auto* item =
        new KIMUIKitOperationItem(remark.isEmpty(), QStringLiteral("备注名"), std::move(options));
    item->setObjectName(QStringLiteral("profileRemarkBar"));
    return item;
}

// Both Enter and the confirm button end here, and m_saving drops a second call while the first
// still waits. The text is trimmed, so "  Bo " is sent as "Bo" and a field of spaces as an empty
// remark.
QCoro::Task<> KIMUIKitProfile::saveRemark() {
    if (m_saving) co_return;
    const QPointer<KIMUIKitProfile> self(this);
    const QString remark = m_editorText.trimmed();
    m_saving = true;
    // GCC 12: named locals before co_await (see README, Contributing)
    auto task = m_controller->updateRemarks(m_userID, remark);
    const ChatResult result = co_await std::move(task);
    if (!self) co_return;
    // Cleared before the result is looked at, so that a refused save can be tried again.
    m_saving = false;
    if (result.code != 0) co_return;  // the editor stays open with the typed text
    const auto& lifeCycle = m_model->lifeCycle();
    // The host's hook runs after a successful save and gets the trimmed text, not the raw input.
    if (lifeCycle && lifeCycle->remarkChanged) lifeCycle->remarkChanged(remark);
    // The flag has to fall before render(), which would otherwise build the editor again. The
    // direct call closes the editor even if the model signals nothing.
    m_isEditing = false;
    render();
}
