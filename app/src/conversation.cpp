/*
 * Lays out the conversation tab as one column: the folded header, the search entry, the
 * folded-groups row and a stack that shows either the list or the embedded search. Taps, typed
 * keywords and the list's callbacks go to ConversationState, which holds the keyword and the
 * folded flag. Its changed signal leads back to render(), which alone decides what is visible,
 * while its filterChanged makes the list filter its rows again. Colours take a separate path:
 * kuiBuild() applies the theme to the widgets that already exist.
 */
#include "conversation.h"

#include "clock.h"
#include "src/conversation_menus.h"
#include "src/conversation_state.h"
#include "src/multi_platform_widget/search_entry/search_entry.h"
#include "src/provider/local_setting.h"
#include "src/widgets/tinted_icon.h"
#include "theme/kui_default_colors.h"
#include "ui/controller/kim_uikit_conversation_controller.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_delegate.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search.h"
#include "utils/custom_message/custom_last_message.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Logical pixels, shared by sizeHint() and paintEvent(), so the height asked for and the drawing
// stay in step.
constexpr int kFoldedRowPadHConvPage = 16;
constexpr int kFoldedRowPadVConvPage = 12;
constexpr int kFoldedBoxConvPage = 44;
constexpr int kFoldedGapConvPage = 12;

QColor weakBackgroundConvPage(const KUITheme& theme) {
    return theme.weakBackgroundColor.value_or(QColor(Qt::white));
}

// The lookup of a page that is gone.
QCoro::Task<std::optional<QVariantMap>> noVipInfoConvPage() {
    co_return std::nullopt;
}

}  // namespace

// ---- folded-groups row

ConversationFoldedRow::ConversationFoldedRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("conversationFoldedRow"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fills the colours from the defaults, so that a paint before the first kuiBuild() of the tab
    // has valid ones.
    setTheme(KUITheme{});
}

// Each colour missing from the theme gets its own default. The colours are only stored here;
// update() schedules the paint that uses them.
void ConversationFoldedRow::setTheme(const KUITheme& theme) {
    m_primary = theme.primaryColor.value_or(QColor(KUIColors::kPrimary));
    m_text = theme.textColor.value_or(QColor::fromRgba(KUIColors::kBlack));
    m_weakText = theme.weakTextColor.value_or(QColor(KUIColors::kWeakText));
    m_boxColor = weakBackgroundConvPage(theme);
    update();
}

QSize ConversationFoldedRow::sizeHint() const {
    // 44 + 2 * 12 = 68 high. The vertical policy is Fixed, so the layout keeps this height; the
    // width of 200 is just a hint, as the row expands.
    return {200, kFoldedBoxConvPage + 2 * kFoldedRowPadVConvPage};
}

void ConversationFoldedRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);
    // Centred vertically: in a row 68 high the box starts at (68 - 44) / 2 = 12.
    const QRectF box(kFoldedRowPadHConvPage, (height() - kFoldedBoxConvPage) / 2.0,
                     kFoldedBoxConvPage, kFoldedBoxConvPage);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_boxColor);
    painter.drawRoundedRect(box, 4, 4);
    const qreal ratio = devicePixelRatioF();
    const QPixmap folder =
        tintedSvg(conversationIconPath(QStringLiteral("folder")), 24, m_primary, ratio);
    // Half of the 24 px icon is taken off the box's centre, which puts the icon in the middle of
    // the box.
    painter.drawPixmap(QPointF(box.center().x() - 12, box.center().y() - 12), folder);

    const QPixmap arrow =
        tintedSvg(conversationIconPath(QStringLiteral("chevron_right")), 20, m_weakText, ratio);
    // The text gets what lies between box and arrow. In a row 200 wide the arrow starts at 200 -
    // 16 - 20 = 164 and the text at 16 + 44 + 12 = 72, which leaves 92 for the title.
    const qreal arrowLeft = width() - kFoldedRowPadHConvPage - 20;
    painter.drawPixmap(QPointF(arrowLeft, (height() - 20) / 2.0), arrow);

    QFont font = this->font();
    font.setPixelSize(KUITextScale::pixels(16));
    font.setWeight(QFont::Light);
    painter.setFont(font);
    painter.setPen(m_text);
    const qreal textLeft = box.right() + kFoldedGapConvPage;
    painter.drawText(QRectF(textLeft, 0, arrowLeft - textLeft, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kTitle);
}

void ConversationFoldedRow::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release inside the row counts, so dragging off the row before letting go cancels
    // the tap. Other releases go to the base class.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- the tab

Conversation::Conversation(Options options, QWidget* parent)
    : KIMUIKitState(parent), m_options(std::move(options)), m_state(new ConversationState(this)) {
    setObjectName(QStringLiteral("conversationPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(buildFoldedHeader());

    SearchEntry::Options entry;
    entry.controller = m_options.conversationController;
    entry.plusType = PlusType::create;
    entry.onClickSearch = m_options.onClickSearch;
    // The callbacks below are stored in other objects, so they hold a guarded pointer and check it
    // on each call. Once the tab is gone they do nothing or return a neutral value.
    QPointer<Conversation> self(this);
    entry.onNavigateToChat = [self](const ChatConversation& conversation) {
        if (self) self->onSearchEntryConversation(conversation);
    };
    // With a search click handler the entry has no field to type in; without one the field is
    // shown and its text becomes the keyword.
    entry.isShowSearchField = !m_options.onClickSearch;
    entry.onSearchChanged = [self](const QString& text) {
        if (self) self->m_state->setKeyword(text);
    };
    m_searchEntry = new SearchEntry(std::move(entry), this);
    column->addWidget(m_searchEntry);

    m_foldedRow = new ConversationFoldedRow(this);
    // Unfolding only sets the flag in the state; the header, the entry and this row follow through
    // render().
    connect(m_foldedRow, &ConversationFoldedRow::tapped, this,
            [this]() { m_state->setShowFolded(true); });
    column->addWidget(m_foldedRow);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);

    KIMUIKitConversationOptions list;
    list.onTapItem = [self](const ChatConversation& conversation) {
        if (self) self->m_state->handleOnConvItemTaped(conversation);
    };
    list.controller = m_options.conversationController;
    list.itemSlidableBuilder = [self](const ChatConversation& conversation) {
        return self ? self->m_state->itemSlidableBuilder(conversation)
                    : QList<ConversationItemSlidePanel>{};
    };
    list.secondaryMenuBuilder = [self](const ChatConversation& conversation,
                                       std::function<void()> close) -> QWidget* {
        return self ? self->m_state->buildSecondaryMenu(conversation, std::move(close)) : nullptr;
    };
    list.emptyBuilder = [self]() -> QWidget* { return self ? self->buildEmptyView() : nullptr; };
    // Decides whether a conversation stays in the list. Without the tab it answers true, so
    // nothing is filtered out.
    list.conversationCollector = [self](const ChatConversation& conversation) {
        return !self || self->m_state->conversationCollector(conversation);
    };
    list.lastMessageBuilder = [self](const ChatMessage& message, const QList<GroupAtInfo>&) {
        return self ? self->m_state->lastMessageLine(message) : KIMUIKitLine{};
    };
    // Read once while the tab is built; an unset value counts as on.
    list.isShowOnlineStatus = LocalSetting::instance().isShowOnlineStatus().value_or(true);
    list.vipInfoLoader = [self](const QString& groupID) {
        return self ? self->m_state->getVIPInfo(groupID) : noVipInfoConvPage();
    };
    m_list = new KIMUIKitConversation(std::move(list), m_body);
    // Refreshes just the row whose second line changed instead of the whole list.
    connect(m_state, &ConversationState::secondLineChanged, m_list,
            &KIMUIKitConversation::refreshRow);
    m_body->addWidget(m_list);

    // The phone types its keyword into the entry's own field; the search screen listens to it
    // from the start, so it never misses the first letter.
    QLineEdit* field = m_searchEntry->searchField();
    // Otherwise m_search stays null, and render() keeps the list in front whatever the keyword is.
    if (!m_options.onClickSearch && field) {
        KIMUIKitSearch::Options search;
        search.onTapConversation = [self](const ChatConversation& conversation,
                                          const std::optional<ChatMessage>& message) {
            if (self) self->m_state->onSearchTapConversation(conversation, message);
        };
        search.onEnterSearchInConversation = [self](const ChatConversation& conversation,
                                                    const QString& keyword) {
            if (self) self->m_state->onEnterSearchInConversation(conversation, keyword);
        };
        search.isEmbedded = true;
        m_search = new KIMUIKitSearch(field, std::move(search), m_body);
        m_body->addWidget(m_search);
    }

    // Connected only now that the list exists, since it is the receiver or is used by the slots
    // below.
    connect(m_state, &ConversationState::changed, this, &Conversation::render);
    connect(m_state, &ConversationState::filterChanged, m_list,
            &KIMUIKitConversation::reapplyCollector);
    // Folding and unfolding move a group between the two views at once.
    connect(&LocalSetting::instance(), &LocalSetting::changed, this, [this]() {
        m_list->reapplyCollector();
        render();
    });
    connect(&RenderCustomMessage::instance(), &RenderCustomMessage::summaryChanged, this,
            [this](const QString&) {
                // The delegate's cached rows go first, then the viewport repaints; a repaint alone
                // could draw the old summaries again. The signal's argument is not used: all rows
                // are invalidated.
                m_list->delegate()->invalidateAll();
                m_list->view()->viewport()->update();
            });
    // Sets the first visibility. It must come last, because render() uses the header, the entry,
    // the row and the stack without null checks.
    render();
}

Conversation::~Conversation() = default;

// Creates the header that replaces the search entry while the folded groups are shown. The arrow's
// icon and the colours are left to kuiBuild(), as they depend on the theme.
QWidget* Conversation::buildFoldedHeader() {
    m_foldedHeader = new QWidget(this);
    m_foldedHeader->setObjectName(QStringLiteral("conversationFoldedHeader"));
    m_foldedHeader->setFixedHeight(kFoldedHeaderHeight);
    // Lets the background and the bottom border from the style sheet set in kuiBuild() be drawn on
    // this plain widget.
    m_foldedHeader->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_foldedHeader);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    m_backButton = new QToolButton(m_foldedHeader);
    m_backButton->setObjectName(QStringLiteral("conversationFoldedBack"));
    m_backButton->setAutoRaise(true);
    // A radius of 20 on the 40 by 40 button makes the hover background a circle.
    m_backButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 20px; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 0.05); }"));
    m_backButton->setIconSize(QSize(24, 24));
    m_backButton->setFixedSize(40, 40);
    m_backButton->setCursor(Qt::PointingHandCursor);
    connect(m_backButton, &QToolButton::clicked, this, [this]() { m_state->setShowFolded(false); });
    row->addWidget(m_backButton);
    m_foldedTitle = new QLabel(ConversationFoldedRow::kTitle, m_foldedHeader);
    m_foldedTitle->setObjectName(QStringLiteral("conversationFoldedTitle"));
    QFont font = m_foldedTitle->font();
    font.setWeight(QFont::Light);
    KUITextScale::setFont(m_foldedTitle, font, 18);
    row->addWidget(m_foldedTitle, 1);
    return m_foldedHeader;
}

// Returns the view without a parent, so the caller has to take it over. The theme is read at this
// moment; kuiBuild() does not recolour a view made earlier.
QWidget* Conversation::buildEmptyView() const {
    const KUITheme theme = currentTheme();
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("conversationEmptyView"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(0);
    // This stretch and the equal one at the end centre the picture and the text vertically.
    column->addStretch(1);
    auto* image = new QLabel(view);
    image->setObjectName(QStringLiteral("conversationEmptyImage"));
    // The picture is rendered for the screen's ratio: at 2, the 120 px size asks for 240 device
    // pixels, which keeps it sharp.
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = QIcon(conversationIconPath(QStringLiteral("empty")))
                          .pixmap(QSize(kEmptyImageSize, kEmptyImageSize), ratio);
    image->setPixmap(picture);
    image->setFixedSize(kEmptyImageSize, kEmptyImageSize);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* text = new QLabel(kEmptyText, view);
    text->setObjectName(QStringLiteral("conversationEmptyText"));
    QFont font = text->font();
    KUITextScale::setFont(text, font, 14);
    // The default is black at 54 %: 255 * 0.54 = 137.7, rounded to 138. HexArgb keeps that alpha
    // in the style sheet (#8a000000); the plain name would drop it.
    const QColor weak = theme.weakTextColor.value_or(QColor(0, 0, 0, qRound(255 * 0.54)));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(weak.name(QColor::HexArgb)));
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

// Recolours the existing widgets from the theme and never touches their visibility, which belongs
// to render(). The page background works because the constructor turned on autoFillBackground.
void Conversation::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, weakBackgroundConvPage(theme));
    setPalette(palette);
    m_foldedRow->setTheme(theme);
    const QColor divider = theme.weakDividerColor.value_or(QColor(0xFFEEEEEE));
    // The rule names the header's object, so the button and the title inside do not inherit the
    // border. Renaming the object would lose the style.
    m_foldedHeader->setStyleSheet(
        QStringLiteral("#conversationFoldedHeader { background: white; border-bottom: 1px solid "
                       "%1; }")
            .arg(divider.name(QColor::HexArgb)));
    const QColor text = theme.textColor.value_or(QColor(Qt::black));
    // The icon's colour is baked into the pixmap, so it is made anew for each theme.
    m_backButton->setIcon(QIcon(tintedSvg(conversationIconPath(QStringLiteral("arrow_back")), 24,
                                          text, devicePixelRatioF())));
    QPalette titlePalette = m_foldedTitle->palette();
    titlePalette.setColor(QPalette::WindowText, text);
    m_foldedTitle->setPalette(titlePalette);
}

// Derives all visibility from the state, so it can run at any time and as often as needed. The
// folded view shows the header instead of the search entry; the folded-groups row appears only
// outside that view, without a keyword and with at least one folded group.
void Conversation::render() {
    const bool folded = m_state->isShowFolded();
    // A keyword of blanks only, such as "  ", trims to nothing and leaves the list in front.
    const bool searching = !m_state->keyword().trimmed().isEmpty();
    m_foldedHeader->setVisible(folded);
    m_searchEntry->setVisible(!folded);
    m_foldedRow->setVisible(!searching && !folded && !m_state->foldedGroups().isEmpty());
    // A keyword without an embedded search also falls back to the list.
    QWidget* body = searching && m_search ? static_cast<QWidget*>(m_search) : m_list;
    if (m_body->currentWidget() != body) m_body->setCurrentWidget(body);
}

bool Conversation::isShowingSearch() const {
    return m_search && m_body->currentWidget() == m_search;
}

void Conversation::clearSearch() {
    // The entry may have no field. The keyword is therefore reset below in any case and not left
    // to the field's change callback.
    if (QLineEdit* field = m_searchEntry->searchField()) {
        field->clearFocus();
        field->clear();
    }
    m_state->setKeyword(QString());
}

// Opens a conversation chosen through the search entry, one millisecond later and not inside the
// entry's callback. The timer's lambda copies the record, as the reference may be gone by then.
void Conversation::onSearchEntryConversation(const ChatConversation& conversation) {
    QPointer<Conversation> self(this);
    Clock::singleShot(1, this, [self, conversation]() {
        if (!self) return;
        // When the tap's task is done, the controller is set to the selection held in the options
        // at that moment, which need not be the conversation just opened. The tab is the context
        // object, so the continuation doesn't run after its destruction.
        QCoro::connect(self->m_state->handleOnConvItemTaped(conversation), self.data(), [self]() {
            if (self && self->m_options.conversationController) {
                self->m_options.conversationController->setSelectedConversation(
                    self->m_options.selectedConversation);
            }
        });
    });
}

void Conversation::setSelectedConversation(const std::optional<ChatConversation>& conversation) {
    // Must be computed before the new value is stored. Only presence and id count: none to A or A
    // to B is a change, A to A is not. The second part dereferences the old selection only when
    // both are set, because the first part has caught the other cases.
    const bool changed = conversation.has_value() != m_options.selectedConversation.has_value() ||
                         (conversation && conversation->conversationID !=
                                              m_options.selectedConversation->conversationID);
    // Stored even when the id is the same, so the options hold the latest record.
    m_options.selectedConversation = conversation;
    if (!changed) return;
    // After the frame, as the pane's own rebuild would.
    QPointer<Conversation> self(this);
    // Reads the options when it fires: after a switch to A and then B in one go, both timers hand
    // B to the controller.
    QTimer::singleShot(0, this, [self]() {
        if (self && self->m_options.conversationController) {
            self->m_options.conversationController->setSelectedConversation(
                self->m_options.selectedConversation);
        }
    });
}

void Conversation::scrollToNextUnreadConversation() {
    m_state->scrollToNextUnreadConversation();
}
