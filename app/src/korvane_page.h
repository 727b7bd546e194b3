#pragma once

#include <QString>
#include <QWidget>

// The frame application pages wrap around their content: it shows the content unchanged and
// carries the page's name (as its objectName, so tests and logs can tell pages apart).
class KorvanePage : public QWidget {
    Q_OBJECT
public:
    KorvanePage(QWidget* child, const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QWidget* child() const { return m_child; }

private:
    QString m_name;
    QWidget* m_child;
};
