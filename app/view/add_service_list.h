#pragma once

#include <QWidget>

class QPushButton;
class ServiceFormView;

// Adds one entry to the device's service-ID list. Pops with true after a successful save,
// with no result when the user goes back.
class AddServiceListPage : public QWidget {
    Q_OBJECT
public:
    explicit AddServiceListPage(QWidget* parent = nullptr);
    ~AddServiceListPage() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool canSave() const;
    void refresh();
    void saveServiceToLocal();

    ServiceFormView* m_form = nullptr;
    QPushButton* m_save = nullptr;
};
