/*
 * Takes CPU, memory and timing readings of the running process, and operates its login form and
 * conversation list through the widgets themselves. The readings are running totals or snapshots;
 * partsSince() turns two of the timing totals into a difference. ChatOpener is meant to be polled:
 * advance() repeats signIn() until the button was clicked, then openChat() until a filled history
 * list is visible, and then keeps returning that list. Widgets are found by scanning the
 * application, so this part belongs on the GUI thread.
 */
#include "probe_support.h"

#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_history_message_list.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation.h"
#include "ui/views/KIMUIKitConversation/kim_uikit_conversation_list_model.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace probe_support {

namespace {
// Joins whole seconds and nanoseconds into microseconds: 2 s and 345678901 ns give 2345678.
qint64 cpuUsOf(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
}  // namespace

qint64 processCpuUs() {
    // Every thread of the process, to the microsecond (the ticks of /proc are 10 ms).
    return cpuUsOf(CLOCK_PROCESS_CPUTIME_ID);
}

qint64 threadCpuUs() {
    return cpuUsOf(CLOCK_THREAD_CPUTIME_ID);
}

// The second field of statm is the resident size in pages. With 4096-byte pages, 25600 of them
// give 100 MiB. An unreadable file gives 0.
double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                            : 0;
}

QString memoryText() {
    double anonMiB = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("RssAnon:")) continue;
            // Skips the 8 characters of "RssAnon:" and takes the number before the unit. The
            // kernel reports kB, so 204800 becomes 200 MiB.
            anonMiB = line.mid(8).trimmed().split(' ').value(0).toLongLong() / 1024.0;
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    // Blocks that malloc maps directly are counted in hblkhd and not in uordblks, so the used size
    // needs both.
    return QStringLiteral(" rss-mib=%1 anon-mib=%2 heap-used-mib=%3 heap-free-mib=%4")
        .arg(residentMiB(), 0, 'f', 1)
        .arg(anonMiB, 0, 'f', 1)
        .arg(double(heap.uordblks + heap.hblkhd) / 1048576.0, 0, 'f', 1)
        .arg(double(heap.fordblks) / 1048576.0, 0, 'f', 1);
}

// The sums are in nanoseconds: 12340000 is printed as 12.34. Names and sums are matched by index.
// Each entry starts with a space so that the text can be appended to a line.
QString partsText(const PartSums& sums) {
    QString text;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        text += QStringLiteral(" %1-ms=%2")
                    .arg(QLatin1String(part_timer::kNames[i]))
                    .arg(sums[i] / 1e6, 0, 'f', 2);
    }
    return text;
}

// start must be an earlier copy of the same running sums.
PartSums partsSince(const PartSums& start) {
    PartSums since{};
    for (std::size_t i = 0; i < since.size(); ++i) since[i] = part_timer::sums().ns[i] - start[i];
    return since;
}

KIMUIKitHistoryMessageList* visibleHistoryList() {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* list = qobject_cast<KIMUIKitHistoryMessageList*>(widget);
        if (list && list->isVisible() && list->model() && list->model()->rowCount() > 0)
            return list;
    }
    return nullptr;
}

// Splits at the first colon, so a password may contain more of them: "a:b:c" gives "a" and "b:c".
// With no colon, or nothing before it, the chat is not read either and configured() stays false.
ChatOpener::ChatOpener(const char* loginVariable, const char* chatVariable) {
    const QString login = qEnvironmentVariable(loginVariable);
    const qsizetype colon = login.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        m_phone = login.left(colon);
        m_password = login.mid(colon + 1);
        m_chat = qEnvironmentVariable(chatVariable);
    }
}

KIMUIKitHistoryMessageList* ChatOpener::advance() {
    if (!configured()) return nullptr;
    // The QPointer becomes null when the list is destroyed, and later calls then look for a list
    // and tap again.
    if (m_list) return m_list;
    if (!m_signInSent) {
        m_signInSent = signIn();
        return nullptr;
    }
    m_list = visibleHistoryList();
    // Tapped again until the chat shows (the list ignores taps for a moment).
    if (!m_list) openChat();
    return m_list;
}

// True means the button was clicked, not that the login succeeded. While the form is incomplete or
// the button disabled, it returns false and advance() tries again on its next call.
bool ChatOpener::signIn() {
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
    // The fields are filled before the button is checked, as a form may enable it only once they
    // hold text.
    phone->setText(m_phone);
    password->setText(m_password);
    if (!button->isEnabled()) return false;
    button->click();
    return true;
}

bool ChatOpener::openChat() {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* list = qobject_cast<KIMUIKitConversation*>(widget);
        if (!list || !list->isVisible()) continue;
        const int row = list->listModel()->rowOfConversation(m_chat);
        if (row < 0) return false;
        const QModelIndex index = list->listModel()->index(row);
        // Scrolling comes first because visualRect() depends on the scroll position, and the tap
        // must land inside the viewport.
        list->view()->scrollTo(index);
        const QPointF at = list->view()->visualRect(index).center();
        QWidget* viewport = list->view()->viewport();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // A release reports no button as still held, hence NoButton in the second event.
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
        }
        return true;
    }
    return false;
}

}  // namespace probe_support
