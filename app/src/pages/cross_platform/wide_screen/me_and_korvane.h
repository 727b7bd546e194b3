#pragma once

#include <QWidget>

class MyProfile;

// The desktop home's me pane: the me page on the wide background.
class MeAndKorvane : public QWidget {
    Q_OBJECT
public:
    explicit MeAndKorvane(QWidget* parent = nullptr);

    MyProfile* myProfile() const { return m_myProfile; }

private:
    void applyTheme();

    MyProfile* m_myProfile;
};
