/*
 * Gives the contact pages their shared navigation steps, conversation records and widget builders.
 * pushedPageOf() decides whether a page may be left, and both the back arrow and popPage() follow
 * its answer. The look-up pages are assembled from lookUpSearch(), whose result area
 * showLookUpResult() refills with a row from lookUpResultRow() or a label from lookUpNotFound(),
 * and from lookUpForm(), which leaves its column open for the caller to extend. Builders return
 * raw pointers owned by a Qt parent, or handed out without one until they are added to a layout.
 * The functions keep no state and look the navigator up on each call.
 */
#include "src/contact/neighbour_page_routing.h"

#include "src/chat.h"
#include "src/forward_action_sheet.h"
#include "src/navigator.h"
#include "src/pages/cross_platform/wide_screen/home_page_wide_screen.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "src/widgets/tinted_icon.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/widgets/avatar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace NeighbourPageRouting {

namespace {

// Shows the bar's back arrow only while its page sits on a navigator of its own, so an embedded
// page (the desktop home's details area) never offers to pop the home.
class BackArrowFollower : public QObject {
public:
    // The bar is the parent, so the follower is destroyed with it and needs no owner elsewhere.
    // The first update() covers a page that is already in place, since no event would come for it.
    BackArrowFollower(QWidget* page, PageAppBar* bar) : QObject(bar), m_page(page), m_bar(bar) {
        page->installEventFilter(this);
        update();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A page can be built before it is put on a navigator, so the arrow is decided anew when
        // the page is shown or gets another parent.
        if (watched == m_page &&
            (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
            update();
        }
        // False lets the page handle the event as usual; the filter just observes.
        return false;
    }

private:
    void update() {
        if (m_page && m_bar) m_bar->setBackVisible(isPushedPage(m_page));
    }

    // Neither widget is owned here, and weak pointers turn a late update into a no-op once one of
    // them is gone.
    QPointer<QWidget> m_page;
    QPointer<PageAppBar> m_bar;
};

}  // namespace

TapRow::TapRow(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)) {
    // A row without a callback keeps the normal cursor and ignores taps, so it does not look
    // clickable.
    if (m_onTap) setCursor(Qt::PointingHandCursor);
    // A QWidget subclass does not paint a style sheet background without this attribute;
    // lookUpResultRow() relies on it for its white card.
    setAttribute(Qt::WA_StyledBackground, true);
}

void TapRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release has to happen inside the row, so a press that is dragged out and let go
    // elsewhere does nothing.
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->pos())) m_onTap();
    QWidget::mouseReleaseEvent(event);
}

ChatConversation c2cConversation(const QString& userID, const QString& showName,
                                 const QString& faceUrl) {
    ChatConversation conversation;
    // The ID is the prefix joined to the user ID: "u1" gives "c2c_u1" with type 1, while
    // groupConversation() turns "g1" into "group_g1" with type 2.
    conversation.conversationID = QStringLiteral("c2c_") + userID;
    conversation.type = 1;
    conversation.userID = userID;
    conversation.showName = showName.isEmpty() ? userID : showName;
    conversation.faceUrl = faceUrl;
    return conversation;
}

ChatConversation groupConversation(const GroupInfo& group) {
    ChatConversation conversation;
    conversation.conversationID = QStringLiteral("group_") + group.groupID;
    conversation.type = 2;
    conversation.groupID = group.groupID;
    // A missing name and an empty one are treated alike, and both show the group ID instead.
    const QString name = group.groupName.value_or(QString());
    conversation.showName = name.isEmpty() ? group.groupID : name;
    conversation.faceUrl = group.faceUrl.value_or(QString());
    // An empty group type leaves the field at its default rather than storing an empty text.
    if (!group.groupType.isEmpty()) conversation.groupType = group.groupType;
    return conversation;
}

QWidget* pushedPageOf(const QWidget* widget) {
    // The page of the stack that holds `widget`: shown on top, over at least one other page (the
    // home at the bottom is never left by a back arrow).
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        Navigator* navigator = Navigator::of(w);
        if (!navigator) return nullptr;
        // Climbs until the ancestor that the navigator holds as a page, and that page settles the
        // answer. With home at the bottom and A on top, a label inside A gives A and one inside
        // home gives null; a page covered by another gives null too.
        if (navigator->contains(w)) {
            if (navigator->canPop() && navigator->currentPage() == w) {
                // The search takes a const widget, but popPage() needs a mutable one to remove,
                // hence the cast.
                return const_cast<QWidget*>(w);
            }
            return nullptr;
        }
    }
    return nullptr;
}

bool isPushedPage(const QWidget* page) {
    return pushedPageOf(page) != nullptr;
}

// Without a navigator this does nothing, and `build` is not called, so no page is created and left
// without an owner.
void pushPage(const QWidget* from, const std::function<QWidget*()>& build,
              const QString& routeName) {
    Navigator* navigator = Navigator::forWidget(from);
    if (navigator) navigator->push(build, routeName);
}

// The builder and the route name are taken by value because this coroutine stays suspended while
// the pushed page is open. If no navigator is found, an invalid QVariant comes back at once.
QCoro::Task<QVariant> pushPageAndWait(const QWidget* from, PageBuilder build, QString routeName) {
    Navigator* navigator = Navigator::forWidget(from);
    if (!navigator) co_return QVariant();
    co_return co_await navigator->pushForResult(build, routeName);
}

void popPage(QWidget* page) {
    // Any widget inside the page will do as the argument. Nothing happens when its page is covered
    // by another or is the last one left.
    if (QWidget* pushed = pushedPageOf(page)) Navigator::of(pushed)->remove(pushed);
}

void openChat(const QWidget* from, const ChatConversation& conversation) {
    // When a wide-screen home exists, the chat opens inside it and `from` plays no part; otherwise
    // the chat is pushed as a page of its own.
    if (HomePageWideScreen* home = HomePageWideScreen::current()) {
        home->navigateToChat(conversation);
        return;
    }
    pushPage(from, Chat::builder(conversation), QStringLiteral("chat"));
}

void popUntilHome(const QWidget* from) {
    Navigator* navigator = Navigator::forWidget(from);
    if (!navigator) return;
    // Removes pages from the top until the home route is on top or one page remains. From
    // /homePage, A, B it removes B, then A, then stops. The canPop() test ends the loop on a stack
    // that has no home route.
    while (navigator->canPop() && navigator->currentRouteName() != QLatin1String("/homePage")) {
        navigator->remove(navigator->currentPage());
    }
}

namespace {

QCoro::Task<> runConfirmSheet(QPointer<QWidget> context,
                              korvane::ForwardActionSheet::Options options,
                              QString actionObjectName, std::function<void()> onConfirm) {
    // The task is kept instead of awaited because a QCoro task starts running at once. The sheet
    // can then be found and styled below while it is open; awaiting here would delay that until
    // the user had answered.
    QCoro::Task<std::optional<QVariant>> shown =
        korvane::ForwardActionSheet::show(context, std::move(options));
    // Destructive actions are red.
    if (auto* sheet = korvane::ForwardActionSheet::openSheet(context)) {
        if (QPushButton* action = sheet->actionButton(actionObjectName)) {
            // The colour is appended to the existing sheet, so the button keeps the rest of its
            // style.
            action->setStyleSheet(action->styleSheet() +
                                  QStringLiteral(" QPushButton { color: #EB5757; }"));
        }
    }
    const std::optional<QVariant> answer = co_await std::move(shown);
    // The callback runs just for an answer that reads as true. No answer at all leaves it
    // uncalled.
    if (answer && answer->toBool() && onConfirm) onConfirm();
}

}  // namespace

void confirmSheet(QWidget* context, const QString& message, const QString& actionText,
                  const QString& actionObjectName, std::function<void()> onConfirm) {
    korvane::ForwardActionSheet::Options options;
    options.message = message;
    // The true value is what runConfirmSheet() tests for, so the action must keep carrying it.
    options.actions = {korvane::ActionSheetAction{actionObjectName, actionText, QVariant(true)}};
    // The returned task is not awaited, so confirmSheet() returns while the sheet is still open
    // and the result arrives through `onConfirm`.
    runConfirmSheet(QPointer<QWidget>(context), std::move(options), actionObjectName,
                    std::move(onConfirm));
}

QToolButton* closeButton(QWidget* parent, const QString& objectName) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolTip(QStringLiteral("关闭"));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 18px; background: transparent; }"
                       "QToolButton:hover { background: rgba(128, 128, 128, 30); }"));
    // The icon is rendered for the parent's pixel ratio to stay sharp on scaled screens, so
    // `parent` must not be null.
    button->setIcon(QIcon(tintedSvg(QStringLiteral(":/images/close.svg"), 20,
                                    AppStyle::appBarText(), parent->devicePixelRatioF())));
    button->setIconSize(QSize(20, 20));
    // A side of 36 with the radius of 18 in the style above makes the hover background a circle.
    button->setFixedSize(36, 36);
    return button;
}

QVBoxLayout* cardPage(QWidget* page, const QString& objectName) {
    return colouredPage(page, objectName, AppStyle::card());
}

QVBoxLayout* colouredPage(QWidget* page, const QString& objectName, const QColor& background) {
    page->setObjectName(objectName);
    // Without this, Qt would not fill a child widget with the palette's Window colour set below.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, background);
    page->setPalette(pal);
    // Installs the page's layout, so the page must not have one yet; Qt refuses a second. Callers
    // add their content to the returned layout, which has no margins or spacing.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

bool showsPageBar(const QWidget* context) {
    return KUIKitScreenUtils::getFormFactor(context) != DeviceType::Desktop;
}

PageAppBar* pageBar(QWidget* page, const QString& title) {
    auto* bar = new PageAppBar(title, page);
    // Not leaked: the follower makes itself a child of the bar.
    new BackArrowFollower(page, bar);
    return bar;
}

PageAppBar* pageBar(QWidget* page, const QString& title, std::function<void()> onClose,
                    const QString& closeObjectName) {
    // An empty callback means there is nothing to close, and the page gets the ordinary bar with
    // its following back arrow.
    if (!onClose) return pageBar(page, title);
    auto* bar = new PageAppBar(title, page);
    // No follower is attached in this case, so the arrow stays hidden even if the page is later
    // pushed on a navigator.
    bar->setBackVisible(false);
    QToolButton* close = closeButton(bar, closeObjectName);
    // The bar is the context object, so the connection ends when the bar is destroyed.
    QObject::connect(close, &QToolButton::clicked, bar, std::move(onClose));
    bar->addAction(close);
    return bar;
}

SearchBar searchBar(QWidget* parent, const QString& hint, const QString& objectPrefix) {
    SearchBar bar;
    // Created without a parent, so the caller has to add it to a layout, as lookUpSearch() does.
    // The widgets in it already belong to `parent`, which must not be null.
    bar.layout = new QHBoxLayout;
    auto* box = new QWidget(parent);
    box->setObjectName(objectPrefix + QStringLiteral("SearchBox"));
    box->setFixedHeight(50);
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The ID selector limits the style to the box itself and keeps it off the icon and the input.
    // A radius of 25 on a height of 50 gives fully rounded ends.
    box->setStyleSheet(
        QStringLiteral("#%1 { background: white; border-radius: 25px; }").arg(box->objectName()));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(16, 0, 16, 0);
    auto* icon = new QLabel(box);
    icon->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/search.svg"), 20,
                              AppStyle::weakText(), parent->devicePixelRatioF()));
    boxRow->addWidget(icon);
    bar.input = new QLineEdit(box);
    bar.input->setObjectName(objectPrefix + QStringLiteral("Input"));
    bar.input->setPlaceholderText(hint);
    bar.input->setFrame(false);
    AppStyle::setFont(bar.input, 15);
    bar.input->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    boxRow->addWidget(bar.input, 1);
    bar.layout->addWidget(box, 1);
    bar.search = new QPushButton(QStringLiteral("搜索"), parent);
    bar.search->setObjectName(objectPrefix + QStringLiteral("Search"));
    bar.search->setFlat(true);
    bar.search->setCursor(Qt::PointingHandCursor);
    AppStyle::setStyleSheet(bar.search,
                            QStringLiteral("QPushButton { border: none; color: %1; font-size: 16px;"
                                           " padding: 0 8px; }")
                                .arg(AppStyle::css(AppStyle::primary())));
    bar.layout->addWidget(bar.search);
    return bar;
}

LookUpSearch lookUpSearch(QWidget* page, const LookUpNames& names, const QString& hint,
                          std::function<void()> onSearch) {
    LookUpSearch made;
    made.page = new QWidget(page);
    made.page->setObjectName(names.page + QStringLiteral("SearchPage"));
    auto* column = new QVBoxLayout(made.page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const SearchBar bar = searchBar(made.page, hint, names.page);
    made.input = bar.input;
    column->addLayout(bar.layout);
    auto* result = new QWidget(made.page);
    result->setObjectName(names.page + QStringLiteral("Result"));
    made.results = new QVBoxLayout(result);
    made.results->setContentsMargins(0, 0, 0, 0);
    column->addWidget(result);
    // The stretch takes the spare height, so the input and the results stay at the top.
    column->addStretch(1);
    // This connection copies the callback and the next one moves it, so their order matters:
    // moving first would leave the button with an empty function. Both use `page` as context and
    // end with it.
    QObject::connect(bar.search, &QPushButton::clicked, page, onSearch);
    QObject::connect(made.input, &QLineEdit::returnPressed, page, std::move(onSearch));
    return made;
}

void showLookUpResult(QVBoxLayout* results, QWidget* shown, Qt::Alignment alignment) {
    // The old result is cleared in every case, so passing null is the way to empty the area.
    AppStyle::clearLayout(results);
    if (!shown) return;
    results->addWidget(shown, 0, alignment);
    // The result area is usually visible by now, and a child added to a visible parent needs
    // show() to appear at once.
    shown->show();
}

QLabel* lookUpNotFound(const QString& text, const QString& objectName) {
    // Made without a parent; it gets one when showLookUpResult() adds it to the results layout.
    auto* none = new QLabel(text);
    none->setObjectName(objectName);
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
    return none;
}

namespace {

// `prefix` names the lines: `<prefix><names.lines>`, with the index from the second on.
void addLookUpLines(QVBoxLayout* column, const QString& prefix, const QStringList& lines, int size,
                    bool greyLines, bool lastLineGrey) {
    for (int i = 0; i < lines.size(); ++i) {
        auto* line = new QLabel(lines.at(i));
        // With the prefix "pLine", three lines are named "pLine", "pLine1" and "pLine2".
        line->setObjectName(i == 0 ? prefix : prefix + QString::number(i));
        AppStyle::setFont(line, size);
        // greyLines colours every line and makes lastLineGrey irrelevant; otherwise lastLineGrey
        // affects the final line alone, which is the first one when there is just one.
        if (greyLines || (lastLineGrey && i == lines.size() - 1)) {
            line->setStyleSheet(QStringLiteral("color: grey;"));
        }
        column->addWidget(line);
    }
}

}  // namespace

QWidget* lookUpResultRow(const LookUpNames& names, const LookUpFound& found,
                         std::function<void()> onTap) {
    // Has no parent yet, so the caller must place it in a layout or delete it.
    auto* row = new TapRow(std::move(onTap));
    const QString objectName = names.page + QStringLiteral("Card");
    row->setObjectName(objectName);
    row->setStyleSheet(
        QStringLiteral("#%1 { background: white; border-radius: 8px; }").arg(objectName));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    // Adding the picture makes the row its parent, so one picture widget cannot serve both a row
    // and a form; each needs its own.
    if (found.picture) line->addWidget(found.picture);
    auto* column = new QVBoxLayout;
    auto* name = new QLabel(found.name);
    name->setObjectName(names.page + QStringLiteral("Name"));
    AppStyle::setFont(name, 16, QFont::Bold);
    column->addWidget(name);
    addLookUpLines(column, names.page + names.lines, found.lines, 12, true, false);
    line->addLayout(column, 1);
    auto* arrow = new QLabel;
    arrow->setPixmap(tintedSvg(QStringLiteral(":/assets/contacts/chevron_right.svg"), 18,
                               QColor::fromRgba(0xFFBBBBBB), row->devicePixelRatioF()));
    line->addWidget(arrow);
    return row;
}

LookUpForm lookUpForm(QWidget* page, const LookUpNames& names, const LookUpFound& found,
                      bool lastLineGrey) {
    LookUpForm made;
    made.form = new QWidget(page);
    made.form->setObjectName(names.page + QStringLiteral("Form"));
    made.column = new QVBoxLayout(made.form);
    made.column->setContentsMargins(0, 0, 0, 16);
    made.column->setSpacing(0);

    auto* header = new QWidget(made.form);
    const QString headerName = names.page + QStringLiteral("FormHeader");
    header->setObjectName(headerName);
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(headerName));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    // Aligned to the top so that the picture stays level with the name when several lines make the
    // text column taller.
    if (found.picture) headerRow->addWidget(found.picture, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name = new QLabel(found.name);
    name->setObjectName(names.page + QStringLiteral("FormName"));
    AppStyle::setFont(name, 18, QFont::Bold);
    name->setStyleSheet(QStringLiteral("color: black;"));
    column->addWidget(name);
    // The extra "Form" in the prefix keeps these object names apart from those of the result row:
    // "pFormLine" here against "pLine" there.
    addLookUpLines(column, names.page + QStringLiteral("Form") + names.lines, found.lines, 14,
                   false, lastLineGrey);
    headerRow->addLayout(column, 1);
    // The header comes first in the column, and what the caller adds to made.column later follows
    // beneath it.
    made.column->addWidget(header);
    return made;
}

}  // namespace NeighbourPageRouting
