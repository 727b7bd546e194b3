#pragma once

#include <QAbstractButton>
#include <QColor>

// The on/off control of the kit's settings rows: a switch track or, on wide screens when asked,
// a square check box, both at 0.8 of their usual size. The control never moves by itself: a
// click reports the wanted value through toggleRequested(), and the row's owner shows the value
// it ends up with through setChecked().
class KUIKitSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { track, checkBox };

    explicit KUIKitSwitch(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setActiveColor(const QColor& color);
    QSize sizeHint() const override;
    // The size of a switch track, which every settings row keeps as its least height.
    static QSize trackSize();

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    Kind m_kind;
    QColor m_activeColor;
};
