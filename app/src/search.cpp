/*
 * Shows one of two search forms, chosen by whether the options name a conversation: a field with
 * results across conversations, or the message search inside that one conversation. The first form
 * can lead to the second, as a popup on desktop and as a pushed page elsewhere. A chosen result
 * from either goes through choose() and handleResult(), which fill in a missing user or group ID
 * before the owner's callback runs. Desktop popup state is reset after opening and again on
 * destruction.
 */
#include "search.h"

#include "data_services/service_locator.h"
#include "data_services/services/conversation_service.h"
#include "korvane_page.h"
#include "navigator.h"
#include "src/multi_platform_widget/search_entry/search_field_box.h"
#include "src/page_theme_override.h"
#include "src/widgets/app_style.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/tinted_svg.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr int kAppBarHeightSearchPage = 56;
const QString kGroupPrefixSearchPage = QStringLiteral("group_");
const QString kC2CPrefixSearchPage = QStringLiteral("c2c_");
// The surface of a dark colour scheme.
const QColor kDarkSurfaceSearchPage(0xFF424242);
const QString kBackGlyphSearchPage = QStringLiteral(":/images/popup/back.svg");

// An ID that is present but empty counts as missing too, so both cases are filled in by
// ensureConversationComplete().
bool isMissingSearchPage(const std::optional<QString>& id) {
    return !id || id->isEmpty();
}

void fillBackgroundSearchPage(QWidget* widget, const QColor& color) {
    // A plain child widget does not paint its palette's window colour by itself; without this flag
    // the colour set below would not show.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    widget->setPalette(pal);
}

}  // namespace

Search::Search(Options options, QWidget* parent)
    : KIMUIKitState(parent),
      m_options(std::move(options)),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
    setObjectName(QStringLiteral("searchPage"));
    qDebug().noquote() << "Search page started";
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_options.conversation) {
        buildConversationForm();
    } else {
        // The bar must be built first: the search view below is constructed with the field that
        // buildBar() creates, and the bar has to come above the results in the column.
        buildBar();
        KIMUIKitSearch::Options kit;
        kit.onTapConversation = [this](const ChatConversation& conversation,
                                       const std::optional<ChatMessage>& message) {
            choose(conversation, message);
        };
        kit.onEnterSearchInConversation = [this](const ChatConversation& conversation,
                                                 const QString& keyword) {
            enterSearchInConversation(conversation, keyword);
        };
        kit.onTapResultArea = m_options.onClose;
        kit.isEmbedded = false;
        m_localSearch = new KIMUIKitSearch(m_fieldBox->field(), kit, this);
        column->addWidget(m_localSearch, 1);
    }
    // Whatever desktop popup an earlier screen left open goes once this page is on screen.
    QTimer::singleShot(0, this, []() { resetPopups("initState"); });
    kimBuild();
}

// resetPopups() catches every exception itself, which matters here because an exception leaving a
// destructor ends the program.
Search::~Search() {
    resetPopups("dispose");
    qDebug().noquote() << "Search page disposed";
}

void Search::buildBar() {
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("searchBar"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(kBarPaddingH, kBarPaddingV, kBarPaddingH, kBarPaddingV);
    row->setSpacing(0);
    m_fieldBox = new SearchFieldBox(nullptr, m_bar);
    m_fieldBox->field()->setObjectName(QStringLiteral("searchInput"));
    m_fieldBox->field()->setText(m_options.initKeyword);
    row->addWidget(m_fieldBox, 1);
    row->addSpacing(kCancelGap);
    m_cancel = new QLabel(kCancelText, m_bar);
    m_cancel->setObjectName(QStringLiteral("searchCancel"));
    AppStyle::setFont(m_cancel, SearchFieldBox::kTextSize);
    m_cancel->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal, so eventFilter() watches the label for mouse releases.
    m_cancel->installEventFilter(this);
    row->addWidget(m_cancel);
    // The cast relies on the constructor having installed a QVBoxLayout before it calls this.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_bar);
}

void Search::buildConversationForm() {
    const ChatConversation& conversation = *m_options.conversation;
    auto* column = static_cast<QVBoxLayout*>(layout());
    // On desktop neither bar is built in this form, so m_appBar, m_title and m_back exist only
    // elsewhere; code that uses them has to check first.
    if (!m_desktop) {
        m_appBar = new QWidget(this);
        m_appBar->setObjectName(QStringLiteral("searchAppBar"));
        m_appBar->setFixedHeight(kAppBarHeightSearchPage);
        auto* row = new QHBoxLayout(m_appBar);
        row->setContentsMargins(4, 0, 16, 0);
        row->setSpacing(4);
        m_back = new QToolButton(m_appBar);
        m_back->setObjectName(QStringLiteral("searchBack"));
        m_back->setAutoRaise(true);
        m_back->setIconSize(QSize(24, 24));
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:8px;}"));
        connect(m_back, &QToolButton::clicked, this, [this]() { closePage(); });
        row->addWidget(m_back);
        // The title falls back from the shown name to the conversation ID and then to
        // kDefaultTitle, so an unnamed conversation still gets a heading.
        const QString title = !conversation.showName.isEmpty()         ? conversation.showName
                              : !conversation.conversationID.isEmpty() ? conversation.conversationID
                                                                       : kDefaultTitle;
        m_title = new QLabel(title, m_appBar);
        m_title->setObjectName(QStringLiteral("searchTitle"));
        AppStyle::setFont(m_title, kTitleSize);
        row->addWidget(m_title, 1);
        column->addWidget(m_appBar);
    }
    KIMUIKitSearchMsgDetail::Options detail;
    detail.conversation = conversation;
    detail.keyword = m_options.initKeyword;
    detail.autoFocus = m_options.autoFocus;
    detail.onTapConversation = [this](const ChatConversation& c, const ChatMessage& message) {
        choose(c, message);
    };
    m_msgDetail = new KIMUIKitSearchMsgDetail(detail, this);
    // Both the back button and a request from the detail view end in closePage(), so leaving works
    // the same way with or without the app bar.
    connect(m_msgDetail, &KIMUIKitSearchMsgDetail::popRequested, this, [this]() { closePage(); });
    column->addWidget(m_msgDetail, 1);
}

// Applies the theme to whichever widgets this form has. The search form has m_bar, the
// conversation form has m_appBar except on desktop, and there both checks fail and only the page's
// own colours are set.
void Search::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    setAutoFillBackground(true);
    themeOverride(theme).applyTo(this);
    const QColor weak = theme.weakTextColor.value_or(QColor::fromRgba(KUIColors::kHintGrey));
    if (m_bar) {
        fillBackgroundSearchPage(
            m_bar, theme.appbarBgColor.value_or(
                       theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kGreyFill))));
        m_fieldBox->applyTheme(theme);
        QPalette pal = m_cancel->palette();
        // The cancel text takes the primary colour, then the weak text colour, and
        // KUIColors::kHintGrey when the theme sets neither.
        pal.setColor(QPalette::WindowText, theme.primaryColor.value_or(weak));
        m_cancel->setPalette(pal);
    }
    if (m_appBar) {
        const QColor text = theme.appbarTextColor.value_or(QColor(Qt::white));
        fillBackgroundSearchPage(
            m_appBar, theme.appbarBgColor.value_or(theme.primaryColor.value_or(QColor(Qt::white))));
        QPalette pal = m_title->palette();
        pal.setColor(QPalette::WindowText, text);
        m_title->setPalette(pal);
        // The icon is tinted again on each build because its pixels carry the colour; a palette
        // change alone would leave the old one.
        m_back->setIcon(QIcon(kuiTintedSvg(kBackGlyphSearchPage, QSize(24, 24), text, 2.0)));
    }
}

PageThemeOverride Search::themeOverride(const KUITheme& theme) {
    PageThemeOverride colours;
    colours.scaffold = theme.weakBackgroundColor.value_or(QColor(Qt::white));
    colours.canvas = Qt::white;
    colours.card = Qt::white;
    // An unset app bar text colour does not equal white, so it gives the light surface. With white
    // text set, dark is true and the surface becomes kDarkSurfaceSearchPage, while canvas and card
    // stay white in both cases.
    colours.dark = theme.appbarTextColor == QColor(Qt::white);
    colours.surface = colours.dark ? kDarkSurfaceSearchPage : QColor(Qt::white);
    return colours;
}

bool Search::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cancel && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must happen inside the label, so pressing on it and dragging away before
        // letting go cancels nothing. Other mouse buttons are left to the normal handling.
        if (mouse->button() == Qt::LeftButton && m_cancel->rect().contains(mouse->pos())) {
            cancel();
            return true;
        }
    }
    return KIMUIKitState::eventFilter(watched, event);
}

void Search::showEvent(QShowEvent* event) {
    KIMUIKitState::showEvent(event);
    // The field takes the focus once, after the page first shows: the navigator focuses the
    // page itself when it pushes it.
    if (m_options.autoFocus && !m_focusGiven && m_fieldBox) {
        m_focusGiven = true;
        // Waiting for the next turn of the loop lets the navigator focus the page first; focus set
        // directly here could be taken away again.
        QTimer::singleShot(0, this, [this]() {
            if (m_fieldBox->field()) m_fieldBox->field()->setFocus();
        });
    }
}

void Search::hideEvent(QHideEvent* event) {
    qDebug().noquote() << "Search page deactivated";
    KIMUIKitState::hideEvent(event);
}

// Null in the conversation form, where the detail view replaces the search bar; clearButton()
// follows the same rule.
QLineEdit* Search::searchField() const {
    return m_fieldBox ? m_fieldBox->field() : nullptr;
}

QToolButton* Search::clearButton() const {
    return m_fieldBox ? m_fieldBox->clearButton() : nullptr;
}

// An owner that supplied onClose does the closing itself, and the navigator is left alone; without
// it the page removes itself.
void Search::cancel() {
    if (m_options.onClose) {
        m_options.onClose();
        return;
    }
    closePage();
}

void Search::closePage() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    // Only the page that holds this search leaves; never whatever else is on top.
    for (QWidget* w = this; w; w = w->parentWidget()) {
        if (navigator->contains(w)) {
            navigator->remove(w);
            return;
        }
    }
}

// The argument only labels the log line. Failures are logged and swallowed, since a popup that
// could not be reset should not stop the page from opening or closing.
void Search::resetPopups(const char* when) {
    try {
        KUIKitWidePopup::resetStatus();
    } catch (const std::exception& error) {
        qDebug().noquote()
            << QStringLiteral("Error resetting popup status in %1: ").arg(QLatin1String(when)) +
                   QString::fromUtf8(error.what());
    } catch (...) {
        qDebug().noquote() << QStringLiteral("Error resetting popup status in %1: unknown")
                                  .arg(QLatin1String(when));
    }
}

// Derives the missing ID from the conversation ID where it can and asks the service only when that
// fails. "group_42" gives groupID "42" and "c2c_7" gives userID "7", both without a request. An ID
// already present is never overwritten.
QCoro::Task<ChatConversation> Search::ensureConversationComplete(ChatConversation conversation,
                                                                 ConversationService* service) {
    // This refers into the coroutine's own copy of the conversation; only groupID and userID are
    // changed below, so it stays valid.
    const QString& id = conversation.conversationID;
    if (id.isEmpty()) co_return conversation;
    // Either sign is enough. A type 2 conversation whose ID lacks the prefix is still a group, but
    // its groupID cannot be cut out and has to come from the service.
    const bool isGroup = conversation.type == 2 || id.startsWith(kGroupPrefixSearchPage);
    if (isGroup) {
        if (isMissingSearchPage(conversation.groupID) && id.startsWith(kGroupPrefixSearchPage)) {
            conversation.groupID = id.mid(kGroupPrefixSearchPage.size());
        }
    } else if (isMissingSearchPage(conversation.userID) && id.startsWith(kC2CPrefixSearchPage)) {
        conversation.userID = id.mid(kC2CPrefixSearchPage.size());
    }
    const bool stillMissing = isGroup ? isMissingSearchPage(conversation.groupID)
                                      : isMissingSearchPage(conversation.userID);
    if (!stillMissing) co_return conversation;
    // The locator is consulted only when a lookup is needed, so a complete conversation works
    // without a registered service.
    if (!service) service = serviceLocator.get<ConversationService>();
    if (!service) co_return conversation;
    const QString conversationID = conversation.conversationID;
    std::optional<ChatConversation> fetched = co_await service->getConversation(conversationID);
    // When the service finds nothing, the conversation goes back as it stands, possibly still
    // without its user or group ID.
    co_return fetched ? *fetched : conversation;
}

void Search::choose(const ChatConversation& conversation,
                    const std::optional<ChatMessage>& message) {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, so choose() does not wait for a lookup.
    handleResult(conversation, message);
}

// Arguments are taken by value because the references given to choose() may be gone before a
// lookup finishes.
QCoro::Task<> Search::handleResult(ChatConversation conversation,
                                   std::optional<ChatMessage> message) {
    const QPointer<Search> self(this);
    const ResultCallback callback = m_options.onTapConversation;
    const ChatConversation completed = co_await ensureConversationComplete(std::move(conversation));
    // The page can be closed during the lookup. The guarded pointer shows this without touching
    // the destroyed object, and the choice is then dropped instead of reaching the owner.
    if (!self || !callback) co_return;
    callback(completed, message);
}

void Search::enterSearchInConversation(const ChatConversation& conversation,
                                       const QString& keyword) {
    if (m_desktop) {
        QWidget* window = this->window();
        KUIKitPopupOptions popup;
        // Square: both sides are half the window's width.
        popup.width = window->width() / 2;
        popup.height = window->width() / 2;
        popup.theme = currentTheme();
        // The popup's callbacks can run after this page is gone, so they hold a guarded pointer
        // rather than this.
        const QPointer<Search> self(this);
        KUIKitWidePopup::showPopupWindow(
            [conversation, keyword, self](const KUIKitWidePopup::ClosePopup& closePopup) {
                KIMUIKitSearchMsgDetail::Options detail;
                detail.conversation = conversation;
                detail.keyword = keyword;
                detail.autoFocus = true;
                // A chosen message closes the popup and opens its chat there, as on the phone.
                detail.onTapConversation = [self, closePopup](const ChatConversation& c,
                                                              const ChatMessage& message) {
                    // The popup is closed first, whether or not the page still exists; only
                    // passing on the choice needs the page.
                    closePopup(std::nullopt);
                    if (self) self->choose(c, message);
                };
                auto* view = new KIMUIKitSearchMsgDetail(detail);
                view->setObjectName(QStringLiteral("searchInConversationPopup"));
                return view;
            },
            this, popup);
        return;
    }
    Navigator* navigator = Navigator::forWidget(this);
    if (!navigator) return;
    Options options;
    // Setting the conversation makes the new Search build its conversation form. The owner's
    // callback goes along so that a message chosen there arrives where a result chosen here would.
    options.conversation = conversation;
    options.initKeyword = keyword;
    options.autoFocus = true;
    options.onTapConversation = m_options.onTapConversation;
    navigator->push(
        [options]() -> QWidget* {
            return new KorvanePage(new Search(options), QStringLiteral("search"));
        },
        QStringLiteral("/search"));
}
