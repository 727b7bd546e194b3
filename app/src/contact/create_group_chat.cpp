/*
 * Shows a form with a group name and an avatar, posts them to the application server, and then
 * reports the new group or makes way for the group list. The constructor prefills both from the
 * signed-in user's profile. selectAvatar and createGroup are started by taps and meet in
 * m_faceUrl, which the first writes after an upload and the second reads when it builds the
 * request. Both are coroutines that may outlast the page, so they test a QPointer before they
 * touch it after a wait.
 */
#include "src/contact/create_group_chat.h"

#include "business_logic/kui_friendship_view_model.h"
#include "chat_client.h"
#include "clock.h"
#include "config.h"
#include "data_services/core/core_services_impl.h"
#include "data_services/core/kim_uikit_core.h"
#include "data_services/kit_chat_client.h"
#include "data_services/service_locator.h"
#include "src/contact/avatar_upload.h"
#include "src/contact/group_list.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/navigator.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/tinted_icon.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"
#include "utils/http_utils.h"
#include "utils/loading_overlay.h"
#include "utils/toast_utils.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CreateGroupChat::CreateGroupChat(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("createGroupChatPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppStyle::weakBackground());
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (KUIKitScreenUtils::getFormFactor(this) != DeviceType::Desktop) {
        // Added on form factors other than the desktop; there the page has no title bar of its
        // own.
        layout->addWidget(NeighbourPageRouting::pageBar(this, kTitle));
    }

    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    // Without a core or an own profile the name and the picture start empty, and the tile shows
    // "?".
    const std::optional<UserInfo> own = core ? core->selfInfo() : std::nullopt;
    QString name = own ? own->nickName.value_or(QString()) : QString();
    // A missing nickname and an empty one are treated alike: both give way to the user ID.
    if (name.isEmpty() && own) name = own->userID;
    // The user's own picture is the starting value, so a group created without choosing another
    // one is posted with this address.
    m_faceUrl = own ? own->faceUrl.value_or(QString()) : QString();

    // The form scrolls; the button under it stays in view.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("createGroupChatScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* section = new QLabel(QStringLiteral("群信息"), content);
    section->setStyleSheet(QStringLiteral("color: grey;"));
    column->addWidget(section);
    auto* card = new QWidget(content);
    card->setObjectName(QStringLiteral("createGroupChatCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector limits the style to the card. Without it the labels and the rows inside would
    // take on the background and the rounded corners too.
    card->setStyleSheet(
        QStringLiteral("#createGroupChatCard { background: %1; border-radius: 8px; }")
            .arg(AppStyle::css(AppStyle::card())));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 0, 16, 0);
    cardColumn->setSpacing(0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 14, 0, 14);
    nameRow->addWidget(new QLabel(QStringLiteral("群名称"), card));
    m_name = new QLineEdit(name, card);
    m_name->setObjectName(QStringLiteral("createGroupChatName"));
    m_name->setFrame(false);
    m_name->setAlignment(Qt::AlignRight);
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    nameRow->addWidget(m_name, 1);
    cardColumn->addLayout(nameRow);
    auto* divider = new QWidget(card);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground, true);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppStyle::css(AppStyle::weakDivider())));
    cardColumn->addWidget(divider);
    const QPointer<CreateGroupChat> self(this);
    // The row is made without a parent; adding it to cardColumn below hands it to the card, which
    // then owns it.
    auto* faceRow = new NeighbourPageRouting::TapRow([self]() {
        if (self) self->selectAvatar();
    });
    faceRow->setObjectName(QStringLiteral("createGroupChatAvatarRow"));
    auto* faceLine = new QHBoxLayout(faceRow);
    faceLine->setContentsMargins(0, 10, 0, 10);
    faceLine->addWidget(new QLabel(QStringLiteral("群头像"), faceRow));
    faceLine->addStretch(1);
    m_tile = new QLabel(faceRow);
    m_tile->setObjectName(QStringLiteral("createGroupChatAvatar"));
    // Must match the 60 by 60 geometry that showFace gives the picture, as no layout ties the two
    // together.
    m_tile->setFixedSize(60, 60);
    m_tile->setAlignment(Qt::AlignCenter);
    faceLine->addWidget(m_tile);
    auto* arrow = new QLabel(faceRow);
    // Passing the pixel ratio lets the icon be drawn at the screen's real resolution.
    arrow->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/chevron_right.svg"), 18,
                               QColor::fromRgba(0xFFBBBBBB), devicePixelRatioF()));
    faceLine->addWidget(arrow);
    cardColumn->addWidget(faceRow);
    column->addWidget(card);
    column->addStretch(1);
    // Set once the content has its layout: Qt requires that order, and a layout added later would
    // leave the content invisible.
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 8, 16, 16);
    auto* confirm = new QPushButton(QStringLiteral("确定"), this);
    confirm->setObjectName(QStringLiteral("createGroupChatConfirm"));
    confirm->setFixedHeight(48);
    confirm->setCursor(Qt::PointingHandCursor);
    AppStyle::setStyleSheet(confirm, AppStyle::primaryButtonStyle(12));
    connect(confirm, &QPushButton::clicked, this, [self]() {
        if (self) self->createGroup();
    });
    bottom->addWidget(confirm);
    layout->addLayout(bottom);
    // Needs m_name, m_tile and m_faceUrl, so it runs after all three are set.
    showFace();
}

// Draws the tile anew from m_faceUrl and the name field. It runs at construction and after an
// upload; typing in the field does not call it.
void CreateGroupChat::showFace() {
    // The tile shows the picture, else the name's first character as the page last drew it.
    for (Avatar* old : m_tile->findChildren<Avatar*>()) old->deleteLater();
    // The old pictures are only marked for deletion above and go when the event loop runs again.
    // The new one is created after that loop, so it is not caught by it.
    if (!m_faceUrl.isEmpty()) {
        m_tile->setText(QString());
        AvatarOptions options;
        options.type = 2;
        options.borderRadius = BorderRadius::all(8);
        auto* avatar = new Avatar(m_faceUrl, options, m_tile);
        // The label has no layout, so the picture is placed by hand.
        avatar->setGeometry(0, 0, 60, 60);
        // A child added to a parent that is already visible stays hidden until it is shown, which
        // matters after an upload.
        avatar->show();
        return;
    }
    // "研发" shows "研", and an empty field shows "?".
    const QString text = m_name->text();
    m_tile->setText(text.isEmpty() ? QStringLiteral("?") : text.left(1));
    AppStyle::setStyleSheet(m_tile, QStringLiteral("background: %1; border-radius: 8px; color: %2;"
                                                   " font-size: 24px;")
                                        .arg(AppStyle::css(AppStyle::weakBackground()),
                                             AppStyle::css(AppStyle::primary())));
}

// Runs the shared upload with this page's settings and takes over the address it returns. The
// catch keeps an exception inside the coroutine, as the tap that started it does not wait for a
// result.
QCoro::Task<> CreateGroupChat::selectAvatar() {
    const QPointer<QWidget> page(this);
    try {
        AvatarUpload::Settings settings;
        settings.fileNamePrefix = QStringLiteral("group_avatar_");
        settings.fallBackToOriginal = false;
        settings.addScheme = false;
        settings.workerLogLine = QStringLiteral("Isolate 图片裁剪异常: ");
        settings.uploadNothingText = QStringLiteral("图片上传失败");
        const AvatarUpload::Result result = co_await AvatarUpload::run(page, settings);
        // With another outcome than Uploaded, the former picture and address stay as they are.
        if (!page || result.outcome != AvatarUpload::Outcome::Uploaded) co_return;
        // Stored before showFace, which reads it; createGroup takes whatever address stands here
        // at the moment of its tap.
        m_faceUrl = result.address;
        showFace();
        ToastUtils::toastSuccess(QStringLiteral("头像上传成功"));
    } catch (const std::exception& error) {
        // Uses no member of the page, so it may run after the page is gone.
        AvatarUpload::endBroken(AvatarUpload::failureLine(QStringLiteral("上传头像异常: "), error),
                                QStringLiteral("上传失败"));
    }
}

// Posts the form and, on success, refreshes the kit's groups, emits created and then follows one
// of two ways: with a callback it looks up the conversation and reports it, without one it
// schedules the group list.
QCoro::Task<> CreateGroupChat::createGroup() {
    // "  Team  " is sent as "Team", and a name of blanks alone counts as empty and sends nothing.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_creating) co_return;
    CoreServicesImpl* core = KIMUIKitCore::getInstance();
    const QString owner = core && core->selfInfo() ? core->selfInfo()->userID : QString();
    // Without a signed-in user there is no owner to send. Returning before the flag is set leaves
    // a later tap free to try again.
    if (owner.isEmpty()) co_return;
    // Set before the wait and cleared again just when the server refuses. After a success it stays
    // set, so a tap during the delay before the group list makes no second group.
    m_creating = true;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["owner_account"] = owner.toStdString();
    body["group_type"] = "Public";
    body["name"] = name.toStdString();
    body["face_url"] = m_faceUrl.toStdString();
    body["max_member_num"] = kMaxMembers;
    AppRequestOptions options;
    options.data = std::move(body);
    options.isEncrypt = true;
    options.isWithToken = true;
    const QPointer<CreateGroupChat> self(this);
    const QString base = IMDemoConfig::appApiBase();
    const ServerReply reply =
        co_await appRequest(base, QStringLiteral("POST"), kCreatePath, std::move(options));
    const std::optional<qint64> code = reply.code();
    // A reply without a code counts as a failure; both 200 and 0 mean success.
    if (!code || (*code != 200 && *code != 0)) {
        if (self) self->m_creating = false;
        // The server's own message comes first; the fixed text stands in when it is empty.
        const QString message = reply.message();
        ToastUtils::toast(message.isEmpty() ? QStringLiteral("创建群组失败") : message);
        co_return;
    }
    // Shown without testing the page, as the group exists even if the form was closed meanwhile.
    ToastUtils::toastSuccess(QStringLiteral("创建群组成功"));
    // The chat service tells nobody of a group made for them: the kit's joined groups (and the
    // group lists over them) are asked again.
    if (auto* friendship = serviceLocator.get<KUIFriendShipViewModel>())
        friendship->loadGroupListData();
    // Stays empty when the reply carries no usable ID, and the code below has to cope with that.
    QString groupID;
    const nlohmann::ordered_json data = reply.data();
    if (data.is_object()) {
        // The first key that holds a string wins. With {"group_id": 7, "groupID": "g7"} the number
        // is passed over and the result is "g7".
        for (const char* key : {"group_id", "groupID"}) {
            const auto found = data.find(key);
            if (found != data.end() && found->is_string()) {
                groupID = QString::fromStdString(found->get<std::string>());
                break;
            }
        }
    }
    if (self) Q_EMIT self->created(groupID);
    // Tested again because a slot connected to created may have deleted the page.
    if (!self) co_return;
    // Copied into the coroutine because it is called after another wait, when the page and its
    // m_options may be gone. The opener thus gets its answer even if the form was closed during
    // the look-up.
    const auto onResult = m_options.onResult;
    if (!onResult) {
        Clock::singleShot(kReplaceDelayMs, self, [self]() {
            if (!self) return;
            Navigator* navigator = Navigator::of(self);
            // During the delay the user may have left the page; then the group list is not forced
            // on them.
            if (!navigator || !navigator->contains(self)) return;
            const Navigator::PageBuilder groups = []() -> QWidget* {
                return new GroupList(GroupList::Options{});
            };
            // If the form is on top, the list takes its place. If another page was opened over it,
            // replacing would remove that page instead, so the form is taken out from beneath and
            // the list is pushed on top.
            if (navigator->currentPage() == self) {
                navigator->replaceCurrent(groups, QStringLiteral("/groupList"));
            } else {
                navigator->remove(self);
                navigator->push(groups, QStringLiteral("/groupList"));
            }
        });
        co_return;
    }
    // Without an ID the look-up would ask for a bare "group_", so the opener is told at once that
    // nothing was found.
    if (groupID.isEmpty()) {
        onResult(std::nullopt);
        co_return;
    }
    const QString conversationID = QStringLiteral("group_") + groupID;
    const auto found =
        co_await kitChatClient().conversationManager().getConversation(conversationID);
    // Unlike conversationOf in create_group.cpp, no record is made up here: a success without data
    // is reported as nothing, just like a refusal.
    if (found.code == 0 && found.data) {
        onResult(*found.data);
    } else {
        onResult(std::nullopt);
    }
}
