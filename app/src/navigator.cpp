#include "navigator.h"

#include "completion.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
QPointer<Navigator> g_root;
}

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

void Navigator::finishEntry(Entry& entry, const QVariant& result) {
    QObject::disconnect(entry.destroyedConnection);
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
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(kFadeMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The effect goes once the page is opaque, so it costs nothing afterwards.
    connect(animation, &QPropertyAnimation::finished, page,
            [page]() { page->setGraphicsEffect(nullptr); });
    animation->start();
}

bool Navigator::isFading() const {
    QWidget* page = currentPage();
    return page && page->graphicsEffect();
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

Navigator* navigatorKey() {
    return g_root.data();
}

void setNavigatorKey(Navigator* navigator) {
    g_root = navigator;
}
