#pragma once

#include <QString>
#include <QWidget>

// The me page: the own profile and the settings behind it.
class MyProfile : public QWidget {
    Q_OBJECT
public:
    explicit MyProfile(QWidget* parent = nullptr);
};
