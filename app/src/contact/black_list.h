#pragma once

#include <QString>
#include <QWidget>

// The blocked users, with unblocking.
class BlackList : public QWidget {
    Q_OBJECT
public:
    explicit BlackList(QWidget* parent = nullptr);
};
