#pragma once

#include <QAbstractButton>

// An iOS-style on/off switch: a rounded track in the active colour when on, grey when off, with
// a white knob. Disabled, it is drawn faded and takes no clicks.
//
// A settings row's switch never moves by itself: a click only reports the wanted value through
// toggleRequested(bool) with the opposite of the shown one, and the owner shows the new value
// with setChecked() once it decided. A form's switch toggles at once, like a check box
// (toggled(bool) reports every change), and is drawn a pixel smaller, flat and in a darker grey.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { settingsRow, formField };

    explicit SwitchButton(QWidget* parent = nullptr);
    explicit SwitchButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setActiveColor(const QColor& color);
    QColor activeColor() const { return m_activeColor; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user asks for `on` (settings rows only).
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    Kind m_kind;
    QColor m_activeColor;
};
