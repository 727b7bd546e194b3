#pragma once

#include <QString>
#include <QWidget>

class ClockTimer;
class QLabel;
class QLineEdit;

// One row of the account-security forms: a white row with a thin bottom divider holding the
// label (100 px cell), the borderless field and, when the row has one, the code button with its
// 60-second countdown ("<n> s" while counting, tappable only at 0).
class VerificationInputRow : public QWidget {
    Q_OBJECT
public:
    enum class Keyboard { number, phone, email };
    static constexpr int kCountdownSeconds = 60;

    // An empty `buttonText` makes a row without a button.
    VerificationInputRow(const QString& label, const QString& hint, Keyboard keyboard,
                         const QString& buttonText = {}, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QString text() const;
    bool hasButton() const { return m_button != nullptr; }
    QLabel* button() const { return m_button; }
    QString buttonText() const;

    int countdown() const { return m_countdown; }
    // Sets the countdown to 60 and lowers it once a second down to 0.
    void startCountdown();

Q_SIGNALS:
    // The code button was tapped while no countdown runs.
    void buttonPressed();
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onTick();
    void refreshButton();

    QString m_buttonText;
    QLineEdit* m_field = nullptr;
    QLabel* m_button = nullptr;
    ClockTimer* m_timer = nullptr;
    int m_countdown = 0;
    QColor m_dividerColor;
};
