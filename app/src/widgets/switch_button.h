#pragma once

#include <QAbstractButton>

// An iOS-style on/off switch that never moves by itself: a click only reports the wanted value
// through clicked(bool) with the opposite of the shown one, and the owner shows the new value
// with setChecked() once it decided. Disabled, it is drawn faded and takes no clicks.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 51;
    static constexpr int kHeight = 31;

    explicit SwitchButton(QWidget* parent = nullptr);

    void setActiveColor(const QColor& color);
    QColor activeColor() const { return m_activeColor; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user asks for `on`.
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    QColor m_activeColor = QColor::fromRgba(0xFF2F80ED);
};
