#pragma once

#include <QWidget>

class ClockTimer;

// A small turning arc in the primary colour, shown while a refresh runs.
class AuthSpinner : public QWidget {
    Q_OBJECT
public:
    explicit AuthSpinner(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ClockTimer* m_timer;
    int m_angle = 0;
};
