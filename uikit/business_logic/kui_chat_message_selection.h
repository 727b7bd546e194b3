#pragma once

#include "records/chat_message.h"

#include <QHash>
#include <QList>
#include <QString>

// The multi-select marks of one open chat, by msgID. Marks live only while multi-select is on.
class KUIChatMessageSelection {
public:
    bool isOn() const { return m_on; }
    // Turning it off clears every mark.
    void setOn(bool on);

    const QHash<QString, bool>& checkedMap() const { return m_checked; }
    // Nothing is marked for a message without msgID.
    void setChecked(const QString& msgID, bool checked);
    bool isChecked(const QString& msgID) const { return m_checked.value(msgID, false); }

    // The checked messages of `newestFirst` (a stored list), oldest first.
    QList<ChatMessage> selectedOf(const QList<ChatMessage>& newestFirst) const;
    // Checked msgIDs in the order they were first checked.
    QList<QString> selectedIDs() const;

private:
    bool m_on = false;
    QHash<QString, bool> m_checked;
    QList<QString> m_order;  // every msgID ever marked, first mark first
};
