#pragma once

#include <QPointer>
#include <QWidget>

// Wraps a row of a lazily built list and tells the list whether to keep the row (with its
// state) while it is scrolled out of view. Lists that release off-screen rows ask
// mayRelease(); a change of the flag is announced so the list can renew its decision.
class KeepAliveWrapper : public QWidget {
    Q_OBJECT

public:
    KeepAliveWrapper(bool keepAlive, QWidget* child, QWidget* parent = nullptr);

    bool keepAlive() const { return m_keepAlive; }
    void setKeepAlive(bool keepAlive);
    QWidget* child() const { return m_child; }

    // Whether a list may release `row` once it is out of view: anything but a kept-alive
    // wrapper.
    static bool mayRelease(const QWidget* row);

Q_SIGNALS:
    void keepAliveChanged(bool keepAlive);

private:
    bool m_keepAlive;
    QPointer<QWidget> m_child;
};
