#pragma once

#include <QString>
#include <QWidget>

// What a page that is not built yet shows: its title, the line "暂未开放" and, when pushed, a
// back button. Never a crash, never an empty window.
class NotYetPage : public QWidget {
    Q_OBJECT
public:
    explicit NotYetPage(const QString& title, QWidget* parent = nullptr);

    QString title() const { return m_title; }

private:
    QString m_title;
};
