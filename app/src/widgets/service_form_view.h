#pragma once

#include <QWidget>

class PageAppBar;
class SwitchButton;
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

    PageAppBar* appBar() const { return m_appBar; }
    QLineEdit* remarkInput() const { return m_remark; }
    QLineEdit* idInput() const { return m_id; }
    SwitchButton* defaultSwitch() const { return m_default; }
    // Adds a full-width button under the boxes.
    void addButton(QWidget* button);

private:
    PageAppBar* m_appBar;
    QLineEdit* m_remark = nullptr;
    QLineEdit* m_id = nullptr;
    SwitchButton* m_default = nullptr;
    QVBoxLayout* m_column = nullptr;
};
