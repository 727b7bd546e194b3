#pragma once

#include <QString>
#include <QWidget>

// Friend applications to accept or refuse.
class NewContact : public QWidget {
    Q_OBJECT
public:
    explicit NewContact(QWidget* parent = nullptr);
};
