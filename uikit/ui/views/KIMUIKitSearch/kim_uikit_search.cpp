/*
 * Runs a search screen over a text field supplied from outside and a shared search model. Changes
 * in the field pass through onKeywordChanged(), which shortens and trims the text and starts the
 * debounce timer; runSearch() then hands the keyword to the model. The model's changed() signal
 * leads to render(), which collects rows from the contact, group and message sections into one
 * list, or shows the category selector when there is nothing to list. Both the field and the model
 * may be null, and each use checks for that.
 */
#include "ui/views/KIMUIKitSearch/kim_uikit_search.h"

#include "business_logic/kui_search_view_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_friend.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_group.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_model.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_result_view.h"
#include "ui/views/KIMUIKitSearch/pureUI/kim_uikit_search_indicator.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

KIMUIKitSearch::KIMUIKitSearch(QLineEdit* searchField, Options options, QWidget* parent)
    : KIMUIKitState(parent),
      m_field(searchField),
      m_options(std::move(options)),
      m_model(serviceLocator.get<KUISearchViewModel>()),
      m_debounce(new ClockTimer(this)),
      m_indicator(nullptr),
      m_rows(new KIMUIKitSearchResultModel(this)),
      m_desktop(KUIKitScreenUtils::getFormFactor(parent) == DeviceType::Desktop) {
    setObjectName(QStringLiteral("kimUIKitSearch"));
    // Single shot, so each started delay runs at most one search.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &ClockTimer::timeout, this, &KIMUIKitSearch::runSearch);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_indicator = new KIMUIKitSearchIndicator(
        m_searchTypes, [this](const SearchTypeList& types) { setSearchTypes(types); }, this);
    // Hidden until render() finds that no visible category has results.
    m_indicator->setVisible(false);
    column->addWidget(m_indicator);
    m_list = new KIMUIKitSearchResultView(m_rows, m_desktop, this);
    column->addWidget(m_list, 1);
    connect(m_list, &KIMUIKitSearchResultView::pressed, this, &KIMUIKitSearch::unfocus);
    connect(m_list, &KIMUIKitSearchResultView::resultAreaTapped, this, [this]() {
        // An embedded screen ignores these taps even when a callback is set.
        if (m_options.onTapResultArea && !m_options.isEmbedded) m_options.onTapResultArea();
    });

    const auto onTap = [this](const ChatConversation& conversation) {
        tapConversation(conversation);
    };
    const auto redraw = [this]() { render(); };
    // The sections must exist before the model is connected and before render() is called, since
    // render() dereferences them without a check. They report taps and ask for a redraw through
    // callbacks that capture this, so they must not outlive the screen.
    m_friendSection = std::make_unique<KIMUIKitSearchFriend>(onTap, redraw);
    m_groupSection = std::make_unique<KIMUIKitSearchGroup>(onTap, redraw);
    m_msgSection = std::make_unique<KIMUIKitSearchMsg>(
        [this](const ChatConversation& conversation, const QString& keyword) {
            if (m_options.onEnterSearchInConversation) {
                m_options.onEnterSearchInConversation(conversation, keyword);
            }
        },
        [this](const QString& keyword) {
            // Nothing is redrawn here; the list follows when the model emits changed().
            if (m_model) m_model->searchMsgByKey(keyword, false);
        });

    if (m_model) {
        connect(m_model, &KUISearchViewModel::changed, this, &KIMUIKitSearch::render);
        // The model is shared: a new screen starts from empty results.
        m_model->initSearch();
        m_model->initConversationMsg();
    }
    if (m_field) {
        // One edit can raise several of these signals. They may share a slot because
        // onKeywordChanged() ignores calls that leave the keyword as it was.
        connect(m_field, &QLineEdit::textChanged, this, &KIMUIKitSearch::onKeywordChanged);
        connect(m_field, &QLineEdit::cursorPositionChanged, this,
                &KIMUIKitSearch::onKeywordChanged);
        connect(m_field, &QLineEdit::selectionChanged, this, &KIMUIKitSearch::onKeywordChanged);
    }
    // Sets the first picture directly, which also covers the case without a model, where no
    // changed() signal will come.
    render();
}

KIMUIKitSearch::~KIMUIKitSearch() {
    m_debounce->stop();
    // The field belongs to someone else and may live on, so its signals are cut off before the
    // members they would reach are destroyed.
    if (m_field) m_field->disconnect(this);
}

QString KIMUIKitSearch::limitKeyword(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    // A cut inside a surrogate pair or a grapheme (emoji with modifiers, a letter with its
    // combining marks) would leave a broken character in the field.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Suppose the limit is 5 and the text is "abcd" followed by an emoji of two UTF-16 units.
    // Position 5 falls inside the emoji, so the finder steps back to 4 and "abcd" remains. The
    // result can thus be shorter than the limit, and it is empty if the first grapheme alone is
    // longer than that.
    graphemes.setPosition(limit);
    if (!graphemes.isAtBoundary()) graphemes.toPreviousBoundary();
    // position() is -1 when the finder has no valid place, and left() with a negative count would
    // return the whole text.
    const qsizetype cut = qMax<qsizetype>(0, graphemes.position());
    return text.left(cut);
}

bool KIMUIKitSearch::hasPendingSearch() const {
    return m_debounce->isActive();
}

void KIMUIKitSearch::onKeywordChanged() {
    if (!m_field) return;
    const QString text = m_field->text();
    if (text.size() > kMaxKeywordLength) {
        const QString cut = limitKeyword(text);
        // Runs this listener again with the shortened text.
        m_field->setText(cut);
        m_field->setCursorPosition(int(cut.size()));
        // The nested call has already dealt with the shortened text, so going on here would handle
        // the overlong one as well.
        return;
    }
    // Spaces at either end do not count: typing a blank after "bob" leaves the keyword unchanged
    // and starts no search.
    const QString keyword = text.trimmed();
    if (keyword == m_lastKeyword) {
        // Back to what the results show: a search for an intermediate keyword would replace
        // them with hits that no longer match the field.
        m_debounce->stop();
        return;
    }
    // The timer check is needed because m_pendingKeyword keeps its value after the timer stops.
    // Say the results are for "a": typing "ab" starts the timer, deleting the "b" stops it, and
    // typing "b" again matches the pending keyword with no timer running, so it has to be started
    // anew.
    if (keyword == m_pendingKeyword && m_debounce->isActive()) {
        // Caret moves and selections alone do not postpone the search.
        return;
    }
    m_pendingKeyword = keyword;
    m_debounce->start();
}

// Records the keyword before the model is asked, so later signals from the field with the same
// text do not search again. An emptied field takes this path too and hands the model an empty
// keyword.
void KIMUIKitSearch::runSearch() {
    m_lastKeyword = m_pendingKeyword;
    if (m_model) m_model->searchByKey(m_lastKeyword);
}

void KIMUIKitSearch::setSearchTypes(const SearchTypeList& types) {
    m_searchTypes = types;
    // A hidden category's section goes with its state.
    const auto onTap = [this](const ChatConversation& conversation) {
        tapConversation(conversation);
    };
    const auto redraw = [this]() { render(); };
    // Replacing the section discards whatever it had stored, so a category that is shown again
    // later starts afresh. The message section is kept as it is.
    if (!m_searchTypes.contains(SearchType::contact)) {
        m_friendSection = std::make_unique<KIMUIKitSearchFriend>(onTap, redraw);
    }
    if (!m_searchTypes.contains(SearchType::group)) {
        m_groupSection = std::make_unique<KIMUIKitSearchGroup>(onTap, redraw);
    }
    render();
}

void KIMUIKitSearch::tapConversation(const ChatConversation& conversation) {
    // The keyboard goes first; the conversation opens once it has.
    if (m_field) m_field->clearFocus();
    const QPointer<KIMUIKitSearch> self(this);
    // The conversation is captured by value, as the reference may not last through the delay. The
    // callback is looked up when the timer fires, and the guarded pointer covers a screen that has
    // gone by then.
    Clock::singleShot(kTapDelayMs, this, [self, conversation]() {
        if (!self || !self->m_options.onTapConversation) return;
        self->m_options.onTapConversation(conversation, std::nullopt);
    });
}

void KIMUIKitSearch::mousePressEvent(QMouseEvent* event) {
    // Taps beside the rows (the category selector, its background) take the keyboard away too.
    unfocus();
    KIMUIKitState::mousePressEvent(event);
}

void KIMUIKitSearch::unfocus() {
    QWidget* focused = QApplication::focusWidget();
    // Clears the focus of whichever widget holds it, not just the search field, but leaves other
    // windows alone.
    if (focused && focused->window() == window()) focused->clearFocus();
}

// Rebuilds the whole row list from the model each time, so it can be called after any change
// without tracking what changed.
void KIMUIKitSearch::render() {
    if (!m_model) {
        m_rows->setRows({});
        return;
    }
    const bool showContact = m_searchTypes.contains(SearchType::contact);
    const bool showGroup = m_searchTypes.contains(SearchType::group);
    const bool showHistory = m_searchTypes.contains(SearchType::history);
    const auto& friends = m_model->friendResultList();
    // An unset friend list and an empty one both count as no hits.
    const bool noFriends = !friends || friends->isEmpty();
    // A hidden category counts as empty. With only contacts chosen, no friend hits and three group
    // hits, nothing is shown and the selector appears.
    const bool nothingShown = (noFriends || !showContact) &&
                              (m_model->groupResultList().isEmpty() || !showGroup) &&
                              (m_model->totalMsgCount() == 0 || !showHistory);
    // The selector is brought up to date only when it is about to be visible, since the types may
    // have changed while it was hidden.
    if (nothingShown) m_indicator->setTypeList(m_searchTypes);
    m_indicator->setVisible(nothingShown);

    const QList<ChatConversation>& conversations = m_model->conversationList();
    QList<KIMUIKitSearchRow> rows;
    // Always in this order, whatever the order of the shown categories.
    if (showContact) rows.append(m_friendSection->rows(friends, conversations));
    if (showGroup) rows.append(m_groupSection->rows(m_model->groupResultList(), conversations));
    if (showHistory) {
        const QString keyword = m_field ? m_field->text().trimmed() : QString();
        rows.append(m_msgSection->rows(keyword, m_model->msgResultList(), m_model->totalMsgCount(),
                                       conversations));
    }
    m_rows->setRows(std::move(rows));
}

// Passes the theme to the list and recolours the frame and the selector. No rows are rebuilt here.
void KIMUIKitSearch::kuiBuild(const KUIKitBuildValue& value) {
    m_list->setTheme(value.theme);
    // An embedded screen leaves its own background unset, so the page around it shows through.
    if (!m_options.isEmbedded) {
        // The plain page frame behind the column.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, value.theme.weakBackgroundColor.value_or(
                                               QColor::fromRgba(KUIColors::kGreyFill)));
        setPalette(palette);
    }
    // The selector fills its own background, so it stands out from the frame even when the theme
    // names no colours.
    m_indicator->setAutoFillBackground(true);
    QPalette indicator = m_indicator->palette();
    indicator.setColor(QPalette::Window, value.theme.white.value_or(QColor(Qt::white)));
    m_indicator->setPalette(indicator);
}
