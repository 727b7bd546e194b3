#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QListView>
#include <QPersistentModelIndex>
#include <QSet>

// A list whose rows all have one height. A row whose data changes is painted again in place:
// QListView itself lays every row out again and repaints the whole viewport for any change,
// which a list of equal rows never needs (a change of the rows' height comes as the delegate's
// sizeHintChanged, which still lays them out).
class UniformRowListView : public QListView {
    Q_OBJECT
public:
    explicit UniformRowListView(QWidget* parent = nullptr);

    // A row that changes again within `ms` of its last repaint is painted once more when they
    // have passed, with what it holds then: a row changing many times a second (a chat taking a
    // stream of messages) is not laid out and painted for every change, while a change to any
    // other row shows at once. 0, the default, paints every change at once.
    void setRepeatedChangeInterval(int ms) { m_repeatIntervalMs = ms; }

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_repeatIntervalMs = 0;
    QPersistentModelIndex m_lastRow;  // the row painted last for a change, and when
    QElapsedTimer m_lastRepaint;
    QSet<QPersistentModelIndex> m_waiting;  // rows whose change waits for the timer
    QBasicTimer m_repeatTimer;
};
