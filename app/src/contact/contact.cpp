/*
 * Builds the contacts tab: a friend list headed by fixed entries for new contacts, groups, blocked
 * users and customer service. Taps on the entries end in tapTopItem and taps on friends in
 * tapFriend; in both, a handler given in the options replaces the built-in navigation entirely.
 * The desktop gets fewer entries and opens its pages in popups, while other devices push them as
 * routes. Customer service is the exception, since its account must first be requested from the
 * application server. Callbacks handed to child widgets hold the page through a QPointer, so a
 * late call does nothing.
 */
#include "src/contact/contact.h"

#include "config.h"
#include "src/contact/black_list.h"
#include "src/contact/custom_account_mapping.h"
#include "src/contact/group_list.h"
#include "src/contact/neighbour_page_routing.h"
#include "src/contact/new_contact.h"
#include "src/official_customer_service.h"
#include "src/provider/local_setting.h"
#include "src/user_profile/user_profile.h"
#include "src/widgets/app_style.h"
#include "src/widgets/tinted_icon.h"
#include "theme/kui_fonts.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitContact/kim_uikit_contact.h"
#include "ui/views/KIMUIKitNewContact/kim_uikit_unread_count.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "utils/http_utils.h"
#include "utils/toast_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// These three are drawn over the card; the divider and the name colour apply only when the theme
// leaves its own unset, while the chevron always uses its constant.
constexpr QRgb kTopDividerContact = 0xFFDBDBDB;
constexpr QRgb kTopNameContact = 0xFF111111;
constexpr QRgb kTopChevronContact = 0xFFBBBBBB;

// The ids for which topListBuilder makes a row; a new entry must be added here as well as in the
// constructor, or it gets no custom row.
const QStringList& topItemIDsContact() {
    static const QStringList ids{Contact::kNewContactID, Contact::kGroupListID,
                                 Contact::kBlackListID, Contact::kCustomerServiceID};
    return ids;
}

// A top entry's row: on the card colour with a line under it, the whole row one tap target
// (it takes the press, so the list under it does not run the entry a second time).
class ContactTopRow : public QWidget {
public:
    ContactTopRow(QColor fill, QColor line, std::function<void()> onTap)
        : m_fill(std::move(fill)), m_line(std::move(line)), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill);
        painter.fillRect(QRect(0, height() - 1, width(), 1), m_line);
    }
    // Accepting the press also makes Qt deliver the matching release to this row, which is where
    // the tap is decided.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        // Releasing outside the row cancels the tap, and other mouse buttons are ignored.
        if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) {
            m_onTap();
        }
    }

private:
    QColor m_fill;
    QColor m_line;
    std::function<void()> m_onTap;
};

}  // namespace

Contact::Contact(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("contactsTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const QPointer<Contact> guard(this);
    // The id does double duty: it selects the action in tapTopItem and names the icon file, so
    // renaming one means renaming the asset.
    auto entry = [guard](const QString& name, const QString& id) {
        return TopListItem{
            name, id, QIcon(QStringLiteral(":/assets/contacts/") + id + QStringLiteral(".svg")),
            [guard, id]() {
                if (guard) guard->tapTopItem(id);
            }};
    };
    // Read once here, so the set of entries is fixed for the page's lifetime: two on the desktop,
    // four elsewhere.
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    KIMUIKitContactOptions contactOptions;
    contactOptions.topList.append(entry(QStringLiteral("新的联系人"), kNewContactID));
    // The desktop home lists the groups and the service chat elsewhere.
    if (!desktop) contactOptions.topList.append(entry(QStringLiteral("我的群聊"), kGroupListID));
    contactOptions.topList.append(entry(QStringLiteral("黑名单"), kBlackListID));
    if (!desktop) {
        contactOptions.topList.append(entry(QStringLiteral("官方客服"), kCustomerServiceID));
    }
    contactOptions.topListItemBuilder = [guard](const TopListItem& item) -> QWidget* {
        return guard ? guard->topListBuilder(item) : nullptr;
    };
    contactOptions.onTapItem = [guard](const FriendInfo& info) {
        if (guard) guard->tapFriend(info);
    };
    contactOptions.emptyBuilder = []() {
        auto* empty = new QLabel(QStringLiteral("无联系人"));
        empty->setObjectName(QStringLiteral("contactEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        return empty;
    };
    // A setting that has no value yet counts as switched on. It is read only at construction, so a
    // later change does not reach this list through here.
    contactOptions.isShowOnlineStatus =
        LocalSetting::instance().isShowOnlineStatus().value_or(true);
    m_contact = new KIMUIKitContact(std::move(contactOptions), this);
    layout->addWidget(m_contact);
}

// Returns null for an unknown id. The row calls tapTopItem itself and does not use the item's own
// callback, though both lead to the same place.
QWidget* Contact::topListBuilder(const TopListItem& item) {
    if (!topItemIDsContact().contains(item.id)) return nullptr;
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    const KUITheme theme = AppStyle::theme();
    const QString id = item.id;
    const QPointer<Contact> guard(this);
    auto* row = new ContactTopRow(
        theme.white.value_or(QColor(Qt::white)),
        theme.weakDividerColor.value_or(QColor::fromRgba(kTopDividerContact)), [guard, id]() {
            if (guard) guard->tapTopItem(id);
        });
    row->setObjectName(QStringLiteral("contactTopItem_") + id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(0);

    const int side = desktop ? kTopIconDesktop : kTopIconPhone;
    AvatarOptions iconOptions;
    iconOptions.isFromLocalAsset = true;
    // With isFromLocalAsset set, the path is given without the ":/" resource prefix that the QIcon
    // and tintedSvg calls in this class use.
    auto* icon = new Avatar(QStringLiteral("assets/contacts/") + id + QStringLiteral(".svg"),
                            iconOptions, row);
    icon->setObjectName(QStringLiteral("contactTopIcon"));
    icon->setFixedSize(side, side);
    line->addWidget(icon);
    line->addSpacing(12);

    auto* name = new QLabel(item.name, row);
    name->setObjectName(QStringLiteral("contactTopName"));
    QFont font;
    // The emoji helper is applied to the family list so that it covers colour emoji alongside the
    // CJK fonts.
    font.setFamilies(KUIFonts::withColourEmoji(
        {QStringLiteral("NotoSansCJKsc"), QStringLiteral("Noto Sans CJK SC")}));
    font.setWeight(QFont::Normal);
    KUITextScale::setFont(name, font, desktop ? kTopNameDesktop : kTopNamePhone);
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText,
                         theme.textColor.value_or(QColor::fromRgba(kTopNameContact)));
    name->setPalette(namePalette);
    line->addWidget(name);
    if (id == kNewContactID) {
        // The pending friend applications.
        line->addWidget(new KIMUIKitUnreadCount(kTopBadgeSide, kTopBadgeSide, row));
    }
    // The stretch takes the spare width, keeping the name and badge at the left and the chevron at
    // the right edge.
    line->addStretch(1);
    auto* chevron = new QLabel(row);
    chevron->setObjectName(QStringLiteral("contactTopChevron"));
    // Rendered for the screen's pixel ratio so that the 16-unit icon stays sharp on high-density
    // displays.
    chevron->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/chevron_right.svg"), 16,
                                 QColor::fromRgba(kTopChevronContact), devicePixelRatioF()));
    line->addWidget(chevron);
    return row;
}

// Without a handler the profile is pushed as a page on every form factor, the desktop included.
// The lambda keeps its own copy of the options, so it does not depend on this call's locals.
void Contact::tapFriend(const FriendInfo& info) {
    if (m_options.onTapFriend) {
        m_options.onTapFriend(info);
        return;
    }
    UserProfile::Options profile;
    profile.userID = info.userID;
    profile.showSendMessage = true;
    NeighbourPageRouting::pushPage(
        this, [profile]() -> QWidget* { return new UserProfile(profile); },
        QStringLiteral("/userProfile"));
}

// With no handler set, an id that matches none of the branches is ignored.
void Contact::tapTopItem(const QString& id) {
    if (m_options.onTapTopItem) {
        m_options.onTapTopItem(id);
        return;
    }
    const bool desktop = KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
    // Capturing this is fine because the helper is only called before tapTopItem returns. The
    // builder handed to the popup holds just a copy of make, so it does not rely on this stack
    // frame.
    const auto popup = [this](const QString& title, std::function<QWidget*()> make) {
        KUIKitPopupOptions options;
        options.title = title;
        // A 1000 x 800 window gives a popup of 600 x 480.
        options.width = int(window()->width() * 0.6);
        options.height = int(window()->height() * 0.6);
        KUIKitWidePopup::ContentBuilder builder = [make](KUIKitWidePopup::ClosePopup) {
            return make();
        };
        KUIKitWidePopup::showPopupWindow(std::move(builder), this, std::move(options));
    };
    if (id == kNewContactID) {
        if (desktop) {
            popup(QStringLiteral("新的联系人"), []() -> QWidget* { return new NewContact; });
        } else {
            NeighbourPageRouting::pushPage(
                this, []() -> QWidget* { return new NewContact(); }, QStringLiteral("/newContact"));
        }
    } else if (id == kBlackListID) {
        if (desktop) {
            popup(QStringLiteral("黑名单"), []() -> QWidget* { return new BlackList; });
        } else {
            NeighbourPageRouting::pushPage(
                this, []() -> QWidget* { return new BlackList(); }, QStringLiteral("/blackList"));
        }
    } else if (id == kGroupListID && !desktop) {
        // Not reached on the desktop, where this id opens nothing unless onTapTopItem handles it.
        NeighbourPageRouting::pushPage(
            this, []() -> QWidget* { return new GroupList(GroupList::Options{}); },
            QStringLiteral("/groupList"));
    } else if (id == kCustomerServiceID) {
        // The returned task is dropped on purpose-free terms: a QCoro task starts at once and
        // carries on without its handle, so the tap does not wait for the server.
        openCustomerService();
    }
}

// Asks the server which account serves customers, then opens a chat with it. A reply whose code is
// not 200 brings a notice; an incomplete one, or a standard exception, ends quietly with no page.
QCoro::Task<> Contact::openCustomerService() {
    const QPointer<Contact> self(this);
    try {
        AppRequestOptions options;
        // The request has no parameters, but an empty JSON object is still set as its body.
        options.data = nlohmann::ordered_json::object();
        options.isEncrypt = true;
        options.isWithToken = true;
        const QString base = IMDemoConfig::appApiBase();
        const ServerReply reply =
            co_await appRequest(base, QStringLiteral("post"), kServiceIdsPath, std::move(options));
        // The tab may have been destroyed during the request; everything below uses this, so the
        // check has to come first.
        if (!self) co_return;
        // A reply without any code also lands here, because an empty optional differs from 200.
        // The server's own message is preferred over the fixed text.
        if (reply.code() != 200) {
            const QString message = reply.message();
            ToastUtils::toast(message.isEmpty() ? QStringLiteral("获取客服ID失败") : message);
            co_return;
        }
        const nlohmann::ordered_json data = reply.data();
        // The id sits one level further down, in a second "data" object inside the reply's data.
        // Each level is checked before use, so an unexpected shape opens nothing.
        if (!data.is_object()) co_return;
        const auto inner = data.find("data");
        if (inner == data.end() || !inner->is_object()) co_return;
        const auto idValue = inner->find("customer_service_id");
        if (idValue == inner->end()) co_return;
        // A value that textOf cannot turn into text is treated like an empty id.
        const QString id = CustomAccountMapping::textOf(*idValue).value_or(QString());
        if (id.isEmpty()) co_return;
        ChatConversation conversation;
        // The conversation is put together locally from the id: "42" gives the conversation
        // "c2c_42" with user "42".
        conversation.conversationID = QStringLiteral("c2c_") + id;
        conversation.type = 1;
        conversation.userID = id;
        conversation.showName = QStringLiteral("官方客服");
        // The conversation is copied into the builder because the local one ends with this
        // coroutine.
        const NeighbourPageRouting::PageBuilder build = [conversation]() -> QWidget* {
            return new OfficialCustomerService(conversation);
        };
        NeighbourPageRouting::pushPage(this, build, QStringLiteral("/officialCustomerService"));
    } catch (const std::exception&) {
        // Nothing opens.
    }
}
