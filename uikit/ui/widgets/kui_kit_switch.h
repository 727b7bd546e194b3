#pragma once

#include <QAbstractButton>
#include <QColor>

// Every on/off control of the kit's and the application's settings rows and forms, in the look
// each place asks for:
// - `track`: the kit's settings-row switch, Material proportions at 0.8 of their usual size;
// - `checkBox`: the square check box the kit shows instead on wide screens, also at 0.8;
// - `settingsRow`: the application's iOS-style switch, a rounded track in the active colour when
//   on, grey when off, with a white knob;
// - `formField`: the same switch in a form, a pixel smaller, flat and in a darker grey.
// Disabled, the iOS-style switch is drawn faded and takes no clicks.
//
// Only a form's switch moves by itself (toggled(bool) reports every change, like a check box).
// Every other kind reports the wanted value through toggleRequested(bool), the opposite of the
// shown one, and its owner shows the value it ends up with through setChecked().
class KUIKitSwitch : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { track, checkBox, settingsRow, formField };

    explicit KUIKitSwitch(Kind kind, const QColor& activeColor, QWidget* parent = nullptr);
    // In the default set's primary colour.
    explicit KUIKitSwitch(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setActiveColor(const QColor& color);
    QColor activeColor() const { return m_activeColor; }
    QSize sizeHint() const override;
    // The size of a switch track, which every kit settings row keeps as its least height.
    static QSize trackSize();

Q_SIGNALS:
    // The user asks for `on` (every kind but a form's switch).
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    void paintMaterialTrack(QPainter& painter) const;
    void paintCheckBox(QPainter& painter) const;
    void paintRounded(QPainter& painter) const;

    Kind m_kind;
    QColor m_activeColor;
};
