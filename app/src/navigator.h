#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;

// The page stack of a window: push, pop, replace everything, named routes and results. The root
// navigator is the main window's central widget; every move of the application goes through it.
class Navigator : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 500;

    // Makes a page. A page that fails to build (the builder throws or gives none) is logged and
    // the error screen stands in its place, so the move still happens and the user sees why.
    using PageBuilder = std::function<QWidget*()>;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The moves below with a page made by `build` (see PageBuilder).
    void push(const PageBuilder& build, const QString& routeName = {});
    void pushAndRemoveAll(const PageBuilder& build, const QString& routeName = {},
                          bool fade = true);
    QCoro::Task<QVariant> pushForResult(const PageBuilder& build, const QString& routeName = {});
    void replaceCurrent(const PageBuilder& build, const QString& routeName = {},
                        const QVariant& result = {});

    // Takes ownership; the page becomes current.
    void push(QWidget* page, const QString& routeName = {});
    // Replaces the whole stack by `page` (the old pages are deleted later); with `fade` the new
    // page fades in over 500 ms.
    void pushAndRemoveAll(QWidget* page, const QString& routeName = {}, bool fade = true);
    // Completes when that page is popped or removed, with the result given to pop() (or an
    // invalid QVariant when it was removed otherwise).
    QCoro::Task<QVariant> pushForResult(QWidget* page, const QString& routeName = {});
    // Removes the top page and deletes it later; never pops the last page.
    void pop(const QVariant& result = {});
    // Pops until `page` is gone when it is on the stack (and not the only page).
    void remove(QWidget* page, const QVariant& result = {});
    // Pops the pages above the topmost one named `routeName` (without results); false, and
    // nothing popped, when no page of that name is on the stack.
    bool popUntil(const QString& routeName);
    // Puts `page` in the place of the current page, which ends with `result` (the only page
    // too).
    void replaceCurrent(QWidget* page, const QString& routeName = {}, const QVariant& result = {});

    bool canPop() const;
    // A page is fading in (pushAndRemoveAll with `fade`).
    bool isFading() const;
    // The layer that shows the fading page (a picture of it), or nullptr when none fades.
    QWidget* fadeLayer() const;
    int depth() const;
    QWidget* currentPage() const;
    QString currentRouteName() const;
    QStringList routeNames() const;
    // The pages on the stack, bottom first.
    QList<QWidget*> pages() const;
    // Whether `page` is on this stack (a removed page may still exist until it is deleted).
    bool contains(const QWidget* page) const;

    // The nearest Navigator among the ancestors of `w` (w itself excluded), or nullptr.
    static Navigator* of(const QWidget* w);
    // The navigator a move from `w` goes through: its own (of), else the root one (outside every
    // navigator, as popups are); nullptr when there is neither.
    static Navigator* forWidget(const QWidget* w);

Q_SIGNALS:
    void currentChanged();
    // A page left the stack (popped or removed); `result` is what pop() was given.
    void pageRemoved(QWidget* page, const QVariant& result);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry;
    class FadeLayer;
    void finishEntry(Entry& entry, const QVariant& result);
    void fadeIn(QWidget* page);

    void endFade();

    QStackedWidget* m_stack;
    QPointer<FadeLayer> m_fade;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

// The root navigator of the process (the one of the main window), or nullptr.
Navigator* navigatorKey();
void setNavigatorKey(Navigator* navigator);

// Lets the kit's views open pages on the navigator of the window they are in (the root one when
// they stand outside every navigator, as popups do) and close the page that holds them.
void installKitNavigatorHost();
