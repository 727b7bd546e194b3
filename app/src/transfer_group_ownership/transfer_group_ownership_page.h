#pragma once

#include "records/group_records.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;

// The owner picks the member who is to become owner; the page only chooses and returns the
// chosen user ID through "完成" (nothing otherwise). Candidates come from the first member page.
class TransferGroupOwnershipPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("转让群主");
    static inline const QString kEmptyText = QStringLiteral("暂无成员");

    explicit TransferGroupOwnershipPage(QString groupID, QWidget* parent = nullptr);

    QCoro::Task<> fetchData();
    void onSearch(const QString& text);
    void onToggleSelect(const QString& userID);
    void onDone();

    static QString displayName(const GroupMemberInfo& member);
    bool isLoading() const { return m_loading; }
    const QList<GroupMemberInfo>& candidates() const { return m_all; }
    const QList<GroupMemberInfo>& shown() const { return m_shown; }
    const std::optional<QString>& chosen() const { return m_chosen; }
    QPushButton* doneButton() const { return m_done; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    QString m_groupID;
    QList<GroupMemberInfo> m_all;
    QList<GroupMemberInfo> m_shown;
    std::optional<QString> m_chosen;
    bool m_loading = true;
    bool m_started = false;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_states = nullptr;
    QWidget* m_rows = nullptr;
    QPushButton* m_done = nullptr;
};
