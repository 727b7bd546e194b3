#pragma once

#include "records/conversation_records.h"
#include "records/group_records.h"
#include "src/navigator.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class PageAppBar;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

#include <QWidget>

// Where the group, contact, user and me pages send the user, shared so that each page opens
// chats and pages the same way.
namespace NeighbourPageRouting {

// A row whose whole surface runs `onTap` on a left click (styled backgrounds drawn).
class TapRow : public QWidget {
public:
    explicit TapRow(std::function<void()> onTap, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onTap;
};

// The one-to-one conversation record with `userID`.
ChatConversation c2cConversation(const QString& userID, const QString& showName = {},
                                 const QString& faceUrl = {});
// The group conversation record of `group`.
ChatConversation groupConversation(const GroupInfo& group);

// The pushed page that holds `widget` (itself or an ancestor) while it is the top page over at
// least one other, else nullptr: a part of the home at the bottom of the stack is not pushed.
QWidget* pushedPageOf(const QWidget* widget);
bool isPushedPage(const QWidget* page);
using PageBuilder = Navigator::PageBuilder;
// Pushes the page made by `build` (guarded as Navigator::PageBuilder) onto the navigator of
// `from`, else the root one; without any it is not made.
void pushPage(const QWidget* from, const PageBuilder& build, const QString& routeName = {});
// The same, completing with what the page ended with when it leaves the stack (at once, invalid,
// when it was not made).
QCoro::Task<QVariant> pushPageAndWait(const QWidget* from, PageBuilder build,
                                      QString routeName = {});
// Pops the pushed page that holds `page`, when there is one.
void popPage(QWidget* page);

// Opens the chat: in the desktop home's messages pane while that home is live, otherwise as a
// pushed chat page.
void openChat(const QWidget* from, const ChatConversation& conversation);

// Closes the pages above the route named "/homePage" (or above the first page) on the navigator
// of `from`, else on the root one.
void popUntilHome(const QWidget* from);

// The destructive-action sheet: `message` over one red action and "取消"; `onConfirm` runs after
// the sheet closed through the action.
void confirmSheet(QWidget* context, const QString& message, const QString& actionText,
                  const QString& actionObjectName, std::function<void()> onConfirm);

// Makes `page` a page on the card colour named `objectName` and returns its column, without
// margins or spacing, for the bar and the body.
QVBoxLayout* cardPage(QWidget* page, const QString& objectName);
// The same on `background`.
QVBoxLayout* colouredPage(QWidget* page, const QString& objectName, const QColor& background);

// Whether a page opened under `context` shows a bar of its own: on the desktop the popup that
// holds it carries the title and the close control.
bool showsPageBar(const QWidget* context);
// A close button (cross) for the right end of a page bar.
QToolButton* closeButton(QWidget* parent, const QString& objectName);
// A page bar whose back arrow shows only while `page` is a pushed page; a page closed by its
// caller (`withClose`) gets a close button instead and never the arrow.
PageAppBar* pageBar(QWidget* page, const QString& title);
PageAppBar* pageBar(QWidget* page, const QString& title, std::function<void()> onClose,
                    const QString& closeObjectName);

// The search bar of the add pages: a rounded white box 50 high with a search icon and a
// one-line field, then the text button "搜索"; named `<objectPrefix>SearchBox`,
// `<objectPrefix>Input` and `<objectPrefix>Search`.
struct SearchBar {
    QHBoxLayout* layout = nullptr;
    QLineEdit* input = nullptr;
    QPushButton* search = nullptr;
};
SearchBar searchBar(QWidget* parent, const QString& hint, const QString& objectPrefix);

// The add pages' answer when the look-up finds nothing.
QLabel* lookUpNotFound(const QString& text, const QString& objectName);

// How an add page names the parts of its found row and request form: `<page>Card`,
// `<page>Name` and `<page><lines>` on the row; `<page>Form`, `<page>FormHeader`,
// `<page>FormName` and `<page>Form<lines>` on the form. Lines from the second on add their
// index to the name.
struct LookUpNames {
    QString page;
    QString lines;
};

// What the found row and the form's head show: the `picture` (taken over), the name and the
// lines under it.
struct LookUpFound {
    QWidget* picture = nullptr;
    QString name;
    QStringList lines;
};

// The look-up part of an add page, under `page`: a column with 16 px margins named
// `<page>SearchPage` that holds the search bar and, under it, the place of the result
// (`<page>Result`). "搜索" and the field's search key run `onSearch`.
struct LookUpSearch {
    QWidget* page = nullptr;
    QLineEdit* input = nullptr;
    QVBoxLayout* results = nullptr;
};
LookUpSearch lookUpSearch(QWidget* page, const LookUpNames& names, const QString& hint,
                          std::function<void()> onSearch);
// Empties the result place and shows `shown` there (nothing when null) with `alignment`.
void showLookUpResult(QVBoxLayout* results, QWidget* shown, Qt::Alignment alignment = {});

// The add pages' found row: a white card with the 50 px picture, the name in 16 px bold, the
// lines in 12 px grey and a right arrow; a tap runs `onTap`.
QWidget* lookUpResultRow(const LookUpNames& names, const LookUpFound& found,
                         std::function<void()> onTap);

// The add pages' request form under `page`: a column without spacing (16 px free at the bottom)
// that starts with the head, on white: the 58 px picture, the name in 18 px bold and the lines
// in 14 px (the last one grey when `lastLineGrey`). The page adds the rest to `column`.
struct LookUpForm {
    QWidget* form = nullptr;
    QVBoxLayout* column = nullptr;
};
LookUpForm lookUpForm(QWidget* page, const LookUpNames& names, const LookUpFound& found,
                      bool lastLineGrey);

}  // namespace NeighbourPageRouting
