#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class SwitchButton;

// A plain settings row: a white box with 16 px insets holding the title and, at the right,
// either an on/off switch (kind "switch") or the value text, a trailing view and a forward arrow.
// It keeps no state of its own: a toggle only calls the change callback with the wanted value,
// and the owner shows the new value with setSwitchValue(). It handles no taps either; callers
// wrap it in a TapArea. Follows the application's colour set while it lives.
class CustomOperationItem : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSwitch = QStringLiteral("switch");
    static inline const QString kArrow = QStringLiteral("arrow");

    struct Args {
        QString title;
        std::optional<QString> value;
        QWidget* trailing = nullptr;  // taken over by the row
        bool showArrow = false;
        QString kind = kArrow;
        std::optional<bool> switchValue;           // nullopt shows the switch off
        std::function<void(bool)> onSwitchChange;  // empty leaves the switch disabled
    };

    explicit CustomOperationItem(Args args, QWidget* parent = nullptr);
    ~CustomOperationItem() override;

    QString title() const;
    bool isSwitch() const { return m_kind == kSwitch; }

    void setValue(std::optional<QString> value);
    std::optional<QString> value() const { return m_value; }
    void setSwitchValue(std::optional<bool> on);
    bool switchValue() const;
    void setOnSwitchChange(std::function<void(bool)> onChange);

    // The parts, for owners that style or inspect them.
    QLabel* titleLabel() const { return m_title; }
    QLabel* valueLabel() const { return m_valueLabel; }
    QLabel* arrowLabel() const { return m_arrow; }
    SwitchButton* switchButton() const { return m_switch; }
    QWidget* trailing() const { return m_trailing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();

    QString m_kind;
    std::optional<QString> m_value;
    std::function<void(bool)> m_onSwitchChange;
    QColor m_background = Qt::white;
    QLabel* m_title = nullptr;
    QLabel* m_valueLabel = nullptr;
    QWidget* m_trailing = nullptr;
    QLabel* m_arrow = nullptr;
    SwitchButton* m_switch = nullptr;
};
