#include "scroll_probe.h"

#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

void ScrollProbe::installFromEnvironment() {
    if (qEnvironmentVariableIsEmpty(kEnvironmentVariable)) return;
    part_timer::sums().on = true;
    new ScrollProbe(QCoreApplication::instance());
}

ScrollProbe::ScrollProbe(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    const QString login = qEnvironmentVariable("LUMORA_SCROLL_PROBE_LOGIN");
    const qsizetype colon = login.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        m_phone = login.left(colon);
        m_password = login.mid(colon + 1);
        m_chat = qEnvironmentVariable("LUMORA_SCROLL_PROBE_CHAT");
        m_drive = !m_chat.isEmpty();
    }
    qApp->installEventFilter(this);
    bool ok = false;
    const int stepMs = qEnvironmentVariableIntValue("LUMORA_SCROLL_PROBE_STEP_MS", &ok);
    m_timer->setInterval(ok && stepMs > 0 ? stepMs : kStepMs);
    connect(m_timer, &QTimer::timeout, this, &ScrollProbe::tick);
    m_timer->start();
}

namespace {
qint64 cpuUsScrollProbe(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
}  // namespace

qint64 ScrollProbe::processCpuUs() {
    // Every thread of the process, to the microsecond (the ticks of /proc are 10 ms).
    return cpuUsScrollProbe(CLOCK_PROCESS_CPUTIME_ID);
}

qint64 ScrollProbe::threadCpuUs() {
    return cpuUsScrollProbe(CLOCK_THREAD_CPUTIME_ID);
}

double ScrollProbe::residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                            : 0;
}

KIMUIKitHistoryMessageList* ScrollProbe::findList() const {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* list = qobject_cast<KIMUIKitHistoryMessageList*>(widget);
        if (list && list->isVisible() && list->model() && list->model()->rowCount() > 0)
            return list;
    }
    return nullptr;
}

bool ScrollProbe::signIn() {
    QLineEdit* phone = nullptr;
    QLineEdit* password = nullptr;
    QPushButton* button = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->isVisible()) continue;
        if (widget->objectName() == QLatin1String("phoneInput"))
            phone = qobject_cast<QLineEdit*>(widget);
        if (widget->objectName() == QLatin1String("passwordInput"))
            password = qobject_cast<QLineEdit*>(widget);
        if (widget->objectName() == QLatin1String("loginButton"))
            button = qobject_cast<QPushButton*>(widget);
    }
    if (!phone || !password || !button) return false;
    phone->setText(m_phone);
    password->setText(m_password);
    if (!button->isEnabled()) return false;
    button->click();
    return true;
}

bool ScrollProbe::openChat() {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* list = qobject_cast<KIMUIKitConversation*>(widget);
        if (!list || !list->isVisible()) continue;
        const int row = list->listModel()->rowOfConversation(m_chat);
        if (row < 0) return false;
        const QModelIndex index = list->listModel()->index(row);
        list->view()->scrollTo(index);
        const QPointF at = list->view()->visualRect(index).center();
        QWidget* viewport = list->view()->viewport();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
        }
        return true;
    }
    return false;
}

void ScrollProbe::tick() {
    if (!m_drive) return;
    if (!m_signInSent) {
        m_signInSent = signIn();
        return;
    }
    if (!m_list) {
        m_list = findList();
        if (!m_list) {
            // Tapped again until the chat shows (the list ignores taps for a moment).
            if (!m_chatOpened || findList() == nullptr) m_chatOpened = openChat();
            return;
        }
    }
    step();
}

void ScrollProbe::step() {
    if (!m_list) return;
    const int rows = m_list->model()->rowCount();
    if (m_phase == QLatin1String("paging")) {
        // At the very top with no more rows coming for 60 steps: everything is loaded.
        const auto& visible = m_list->visibleRows();
        const bool atTop =
            !visible.isEmpty() && visible.first().row == rows - 1 && visible.first().top >= 0;
        m_stableSteps = atTop && rows == m_lastRows ? m_stableSteps + 1 : 0;
        m_lastRows = rows;
        if (m_stableSteps >= 60) {
            report();
            reportPhaseParts();
            m_phase = QStringLiteral("top");
        }
    } else if (++m_topSteps > kTopSteps) {
        report();
        reportPhaseParts();
        m_timer->stop();
        QCoreApplication::quit();
        return;
    }
    // At the top: up and down in turns of 20, so the rows in reach stay laid out.
    const bool up = m_phase == QLatin1String("paging") || (m_topSteps / 20) % 2 == 1;
    const QPointF at(m_list->width() / 2.0, m_list->height() / 2.0);
    QWheelEvent wheel(at, m_list->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(m_list, &wheel);
}

bool ScrollProbe::eventFilter(QObject* watched, QEvent* event) {
    // Each wheel step over the list: from its arrival to the end of the frame it asked for.
    if (event->type() == QEvent::Wheel) {
        auto* list = qobject_cast<KIMUIKitHistoryMessageList*>(watched);
        if (list) {
            if (!m_list) m_list = list;
            m_stepStartUs = processCpuUs();
            m_partsAtStepStart = part_timer::sums().ns;
            m_stepStartThreadUs = threadCpuUs();
            // The frame is drawn when the loop next runs; measured once it has been.
            QTimer::singleShot(0, this, &ScrollProbe::stepDone);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScrollProbe::stepDone() {
    if (m_stepStartUs < 0) return;
    // A frame still pending is drawn now, inside the step (nothing when it was drawn already).
    if (m_list) QCoreApplication::sendPostedEvents(m_list->window(), QEvent::UpdateRequest);
    const qint64 now = processCpuUs();
    const double ms = (now - m_stepStartUs) / 1000.0;
    m_samples.append(ms);
    m_stepStartUs = -1;
    PartSums step{};
    for (std::size_t i = 0; i < step.size(); ++i) {
        step[i] = part_timer::sums().ns[i] - m_partsAtStepStart[i];
        m_partsSinceReport[i] += step[i];
    }
    if (ms > kSlowStepMs && m_list) {
        std::printf("scroll-probe slow-step rows=%d ms=%.2f ui-ms=%.2f%s\n",
                    m_list->model()->rowCount(), ms, (threadCpuUs() - m_stepStartThreadUs) / 1000.0,
                    qPrintable(partsText(step)));
        std::fflush(stdout);
    }
    if (m_samples.size() >= kReportEvery) report();
}

QString ScrollProbe::partsText(const PartSums& sums) {
    QString text;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        text += QStringLiteral(" %1-ms=%2")
                    .arg(QLatin1String(part_timer::kNames[i]))
                    .arg(sums[i] / 1e6, 0, 'f', 2);
    }
    return text;
}

void ScrollProbe::reportPhaseParts() {
    const PartSums now = part_timer::sums().ns;
    PartSums phase{};
    for (std::size_t i = 0; i < phase.size(); ++i) phase[i] = now[i] - m_partsAtPhaseStart[i];
    m_partsAtPhaseStart = now;
    std::printf("scroll-probe parts phase=%s%s\n", qPrintable(m_phase),
                qPrintable(partsText(phase)));
    std::fflush(stdout);
}

void ScrollProbe::report() {
    if (m_samples.isEmpty() || !m_list) return;
    QList<double> sorted = m_samples;
    std::sort(sorted.begin(), sorted.end());
    const double median =
        sorted.size() % 2 ? sorted.at(sorted.size() / 2)
                          : (sorted.at(sorted.size() / 2 - 1) + sorted.at(sorted.size() / 2)) / 2.0;
    std::printf(
        "scroll-probe phase=%s rows=%d steps=%d cpu-ms-per-step=%.2f max-ms=%.2f "
        "rss-mib=%.1f%s\n",
        qPrintable(m_phase), m_list->model()->rowCount(), int(m_samples.size()), median,
        sorted.last(), residentMiB(), qPrintable(partsText(m_partsSinceReport)));
    std::fflush(stdout);
    m_samples.clear();
    m_partsSinceReport = {};
}
