#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// One stored service entry as the pages show it: the remark, the ID in text form, the flag.
struct ServiceDisplayEntry {
    QString remark;
    QString id;
    bool isDefault = false;
};

// Reading and writing the device's service-ID list (`service_list`, a JSON array text, and
// `default_service_id`). Entries keep every key they were stored with.
class ServiceListStore {
public:
    // nullopt when `service_list` is absent or empty, or not a JSON array.
    static std::optional<QList<ServiceDisplayEntry>> load();
    // The text form of a stored `id`: a text as is, a number in decimal, anything else "".
    static QString idText(const nlohmann::ordered_json& id);
    static ServiceDisplayEntry displayEntry(const nlohmann::ordered_json& element);
};

// Shows the service IDs kept on this device. Pushed with Navigator::pushForResult: it pops with
// the chosen entry's ID as a QString, or with no result when the user goes back. "编辑" switches
// taps to opening the edit page; "新增" opens the add page.
class ServiceListPage : public QWidget {
    Q_OBJECT
public:
    explicit ServiceListPage(QWidget* parent = nullptr);
    ~ServiceListPage() override;

    bool isEditMode() const { return m_editMode; }
    const QList<ServiceDisplayEntry>& entries() const { return m_entries; }

Q_SIGNALS:
    void entriesChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fetchServiceList();
    void toggleEditMode();
    QCoro::Task<> openAddPage();
    QCoro::Task<> openEditPage(ServiceDisplayEntry entry);
    void onEntryTapped(int row);
    void rebuildList();

    bool m_editMode = false;
    bool m_loading = false;
    bool m_started = false;
    QList<ServiceDisplayEntry> m_entries;

    QPushButton* m_editButton = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
