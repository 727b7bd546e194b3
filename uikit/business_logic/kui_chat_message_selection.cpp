/*
 * Keeps the marks in two structures, a hash with the current state and a list with the order of
 * first marking, which setChecked() fills together and setOn(false) empties together.
 */
#include "kui_chat_message_selection.h"

void KUIChatMessageSelection::setOn(bool on) {
    m_on = on;
    if (!on) {
        m_checked.clear();
        m_order.clear();
    }
}

void KUIChatMessageSelection::setChecked(const QString& msgID, bool checked) {
    if (msgID.isEmpty()) return;
    // Unchecking stores false and keeps the entry, so a message keeps its first place: A on, B on,
    // A off, A on still gives A, B.
    if (!m_checked.contains(msgID)) m_order.append(msgID);
    m_checked.insert(msgID, checked);
}

QList<ChatMessage> KUIChatMessageSelection::selectedOf(
    const QList<ChatMessage>& newestFirst) const {
    QList<ChatMessage> selected;
    if (m_checked.isEmpty()) return selected;
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        if (isChecked(it->msgID)) selected.append(*it);
    }
    return selected;
}

QList<QString> KUIChatMessageSelection::selectedIDs() const {
    QList<QString> ids;
    for (const QString& msgID : m_order) {
        if (m_checked.value(msgID, false)) ids.append(msgID);
    }
    return ids;
}
