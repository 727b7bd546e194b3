#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track in the primary colour when on, grey when off, with a white
// knob. Checkable; toggled(bool) reports every change.
class AuthToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit AuthToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
