#pragma once

#include <QWidget>

class AuthAppBar;
class AuthToggleSwitch;
class QLineEdit;
class QVBoxLayout;

// The form of the add and edit pages of the service-ID list: three rounded white boxes
// ("备注: ", "服务 ID: " with a scanner icon that does nothing, "设为默认" with a switch) and a
// place for the buttons below them.
class ServiceFormView : public QWidget {
    Q_OBJECT
public:
    ServiceFormView(const QString& title, const QString& remarkHint, const QString& idHint,
                    QWidget* parent = nullptr);

    AuthAppBar* appBar() const { return m_appBar; }
    QLineEdit* remarkInput() const { return m_remark; }
    QLineEdit* idInput() const { return m_id; }
    AuthToggleSwitch* defaultSwitch() const { return m_default; }
    // Adds a full-width button under the boxes.
    void addButton(QWidget* button);

private:
    AuthAppBar* m_appBar;
    QLineEdit* m_remark = nullptr;
    QLineEdit* m_id = nullptr;
    AuthToggleSwitch* m_default = nullptr;
    QVBoxLayout* m_column = nullptr;
};
