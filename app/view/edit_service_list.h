#pragma once

#include "view/service_list.h"

#include <QWidget>

class ServiceFormView;

// Edits or deletes one entry of the device's service-ID list (every stored element with the
// entry's ID). Pops with true after a save or a delete, with no result when the user goes back.
class EditServiceListPage : public QWidget {
    Q_OBJECT
public:
    explicit EditServiceListPage(const ServiceDisplayEntry& entry, QWidget* parent = nullptr);
    ~EditServiceListPage() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void saveServiceToLocal();
    void deleteServiceFromLocal();
    void finish(bool saved);

    ServiceDisplayEntry m_entry;
    ServiceFormView* m_form = nullptr;
};
