#include "navigator.h"

#include "completion.h"
#include "error_screen.h"
#include "ui/utils/kui_kit_navigator.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <iterator>

namespace {
QPointer<Navigator> g_root;
}

// A fading page is shown as a picture of it over the window's background, at a rising opacity:
// each frame only blends one pixmap, where an opacity effect over the live page would draw the
// whole page (and blur every shadow in it) again. The page itself lies underneath and takes the
// input; the layer goes once the picture is opaque.
class Navigator::FadeLayer : public QWidget {
public:
    FadeLayer(Navigator* navigator, QWidget* page)
        : QWidget(navigator), m_page(page), m_animation(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("navigatorFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Opaque: what lies under it is not painted while it is up.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        m_animation->setDuration(Navigator::kFadeMs);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toDouble();
            update();
        });
        // At its end, or when the page goes, the live page (or whatever follows) shows.
        connect(m_animation, &QVariantAnimation::finished, navigator,
                [navigator]() { navigator->endFade(); });
        connect(page, &QObject::destroyed, this, [navigator]() { navigator->endFade(); });
        setGeometry(navigator->rect());
        show();
        raise();
        m_animation->start();
    }

    double opacity() const { return m_opacity; }
    QWidget* page() const { return m_page; }
    // The page is drawn again at the next frame (its size changed).
    void invalidate() { m_picture = QPixmap(); }
    const QPixmap& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QBrush background = parentWidget()->window()->palette().window();
        painter.fillRect(event->rect(), background);
        // At opacity 0 nothing of the page shows: its picture waits for the first visible frame,
        // by when it has had a turn of the event loop to lay itself out.
        if (!m_page || m_opacity <= 0.0) return;
        if (m_picture.isNull()) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            m_picture = opaquePicture(background);
        }
        painter.setOpacity(m_opacity);
        painter.drawPixmap(m_page->mapTo(parentWidget(), QPoint(0, 0)), m_picture);
    }

private:
    // The page as it shows over `background`: without an alpha channel, each frame's blend
    // costs about half of one with it, and looks the same.
    QPixmap opaquePicture(const QBrush& background) const {
        const qreal dpr = devicePixelRatioF();
        QImage picture(m_page->size() * dpr, QImage::Format_RGB32);
        picture.setDevicePixelRatio(dpr);
        QPainter painter(&picture);
        painter.fillRect(QRect(QPoint(0, 0), m_page->size()), background);
        painter.end();
        m_page->render(&picture, QPoint(), QRegion(),
                       QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return QPixmap::fromImage(std::move(picture));
    }

    QPointer<QWidget> m_page;
    QVariantAnimation* m_animation;
    double m_opacity = 0.0;
    QPixmap m_picture;
};

struct Navigator::Entry {
    QPointer<QWidget> page;
    QString routeName;
    std::shared_ptr<Completion<QVariant>> result;
    QMetaObject::Connection destroyedConnection;
};

Navigator::Navigator(QWidget* parent) : QWidget(parent), m_stack(new QStackedWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
}

Navigator::~Navigator() {
    // The layer goes first: it listens for its page's end, and the pages go with this.
    delete m_fade.data();
    // Waiters learn that their pages are gone; they are resumed from the event loop, after this
    // navigator is fully destroyed.
    auto entries = std::move(m_entries);
    for (auto& entry : entries) {
        QObject::disconnect(entry->destroyedConnection);
        entry->result->complete({});
    }
}

void Navigator::push(QWidget* page, const QString& routeName) {
    Q_ASSERT(page);
    // A page coming on top shows at once, not under the picture of the one fading.
    endFade();
    auto entry = std::make_unique<Entry>();
    entry->page = page;
    entry->routeName = routeName;
    entry->result = std::make_shared<Completion<QVariant>>();
    // A page that deletes itself leaves the stack as if it had been popped without a result.
    entry->destroyedConnection = connect(page, &QObject::destroyed, this, [this](QObject* gone) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if ((*it)->page == nullptr || (*it)->page.data() == gone) {
                auto removed = std::move(*it);
                m_entries.erase(it);
                removed->result->complete({});
                Q_EMIT currentChanged();
                return;
            }
        }
    });
    m_stack->addWidget(page);
    m_entries.push_back(std::move(entry));
    m_stack->setCurrentWidget(page);
    page->setFocus();
    Q_EMIT currentChanged();
}

void Navigator::pushAndRemoveAll(QWidget* page, const QString& routeName, bool fade) {
    auto old = std::move(m_entries);
    m_entries.clear();
    push(page, routeName);
    for (auto& entry : old) {
        QObject::disconnect(entry->destroyedConnection);
        if (QWidget* w = entry->page) {
            m_stack->removeWidget(w);
            w->hide();
            w->deleteLater();
            Q_EMIT pageRemoved(w, {});
        }
        entry->result->complete({});
    }
    if (fade) fadeIn(page);
}

void Navigator::push(const PageBuilder& build, const QString& routeName) {
    push(ErrorScreen::build(build), routeName);
}

void Navigator::pushAndRemoveAll(const PageBuilder& build, const QString& routeName, bool fade) {
    pushAndRemoveAll(ErrorScreen::build(build), routeName, fade);
}

QCoro::Task<QVariant> Navigator::pushForResult(const PageBuilder& build, const QString& routeName) {
    return pushForResult(ErrorScreen::build(build), routeName);
}

void Navigator::replaceCurrent(const PageBuilder& build, const QString& routeName,
                               const QVariant& result) {
    replaceCurrent(ErrorScreen::build(build), routeName, result);
}

QCoro::Task<QVariant> Navigator::pushForResult(QWidget* page, const QString& routeName) {
    push(page, routeName);
    auto result = m_entries.back()->result;
    co_return co_await result->wait();
}

void Navigator::pop(const QVariant& result) {
    if (!canPop()) return;
    auto entry = std::move(m_entries.back());
    m_entries.pop_back();
    finishEntry(*entry, result);
}

void Navigator::remove(QWidget* page, const QVariant& result) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if ((*it)->page.data() == page) {
            if (m_entries.size() <= 1) return;
            auto entry = std::move(*it);
            m_entries.erase(it);
            finishEntry(*entry, result);
            return;
        }
    }
}

bool Navigator::popUntil(const QString& routeName) {
    auto found =
        std::find_if(m_entries.rbegin(), m_entries.rend(),
                     [&routeName](const auto& entry) { return entry->routeName == routeName; });
    if (found == m_entries.rend()) return false;
    const auto keep = std::size_t(std::distance(found, m_entries.rend()));
    while (m_entries.size() > keep) pop();
    return true;
}

void Navigator::replaceCurrent(QWidget* page, const QString& routeName, const QVariant& result) {
    if (m_entries.empty()) {
        push(page, routeName);
        return;
    }
    // The new page goes on first, so the stack is never empty in between.
    auto old = std::move(m_entries.back());
    m_entries.pop_back();
    push(page, routeName);
    QObject::disconnect(old->destroyedConnection);
    if (QWidget* w = old->page) {
        m_stack->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    old->result->complete(result);
    if (old->page) Q_EMIT pageRemoved(old->page, result);
}

void Navigator::finishEntry(Entry& entry, const QVariant& result) {
    QObject::disconnect(entry.destroyedConnection);
    endFade();
    if (QWidget* w = entry.page) {
        m_stack->removeWidget(w);
        w->hide();
        w->deleteLater();
    }
    if (!m_entries.empty()) {
        if (QWidget* top = m_entries.back()->page) {
            m_stack->setCurrentWidget(top);
            top->setFocus();
        }
    }
    entry.result->complete(result);
    if (entry.page) Q_EMIT pageRemoved(entry.page, result);
    Q_EMIT currentChanged();
}

void Navigator::fadeIn(QWidget* page) {
    endFade();
    m_fade = new FadeLayer(this, page);
}

void Navigator::endFade() {
    if (!m_fade) return;
    FadeLayer* layer = m_fade;
    m_fade = nullptr;
    layer->hide();
    layer->deleteLater();
}

QWidget* Navigator::fadeLayer() const {
    return m_fade;
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_fade) {
        m_fade->setGeometry(rect());
        m_fade->invalidate();
    }
}

bool Navigator::isFading() const {
    return m_fade != nullptr;
}

bool Navigator::canPop() const {
    return m_entries.size() > 1;
}

int Navigator::depth() const {
    return static_cast<int>(m_entries.size());
}

QWidget* Navigator::currentPage() const {
    return m_entries.empty() ? nullptr : m_entries.back()->page.data();
}

QString Navigator::currentRouteName() const {
    return m_entries.empty() ? QString() : m_entries.back()->routeName;
}

QStringList Navigator::routeNames() const {
    QStringList names;
    for (const auto& entry : m_entries) names << entry->routeName;
    return names;
}

QList<QWidget*> Navigator::pages() const {
    QList<QWidget*> pages;
    for (const auto& entry : m_entries) {
        if (entry->page) pages << entry->page.data();
    }
    return pages;
}

bool Navigator::contains(const QWidget* page) const {
    if (!page) return false;
    for (const auto& entry : m_entries) {
        if (entry->page.data() == page) return true;
    }
    return false;
}

Navigator* Navigator::of(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(p)) return navigator;
    }
    return nullptr;
}

Navigator* Navigator::forWidget(const QWidget* w) {
    if (Navigator* navigator = of(w)) return navigator;
    return navigatorKey();
}

Navigator* navigatorKey() {
    return g_root.data();
}

void setNavigatorKey(Navigator* navigator) {
    g_root = navigator;
}

void installKitNavigatorHost() {
    KUIKitNavigator::Host host;
    host.push = [](QWidget* context, const KUIKitNavigator::PageBuilder& build) -> QWidget* {
        Navigator* navigator = Navigator::forWidget(context);
        if (!navigator) return nullptr;
        // The kit's pages build as the application's do: a failing one shows the error screen.
        navigator->push(build);
        return navigator->currentPage();
    };
    host.pop = [](QWidget* context) {
        // Only the page on top that holds the view goes: a pane of the desktop home is no page
        // of its own, and the root page never goes.
        Navigator* navigator = Navigator::of(context);
        if (!navigator || !navigator->canPop()) return false;
        QWidget* top = navigator->currentPage();
        if (!top || (top != context && !top->isAncestorOf(context))) return false;
        navigator->pop();
        return true;
    };
    KUIKitNavigator::setHost(std::move(host));
}
