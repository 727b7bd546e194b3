#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class KUIGroupProfileModel;
class QVBoxLayout;

// "群管理" of one group, on the open profile's model: mute-all, the members muted now (by the
// chat service's time), muting further plain members and the way to the administrators page.
class GroupManagementPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("群管理");
    static inline const QString kNote = QStringLiteral("全员禁言开启后，只允许群主和管理员发言。");

    explicit GroupManagementPage(KUIGroupProfileModel* model, QWidget* parent = nullptr);

    QCoro::Task<> getServerTime();
    const std::optional<qint64>& serverTime() const { return m_serverTime; }
    // The user IDs of the members muted now, in the model's order.
    QList<QString> mutedMemberIDs() const;
    void openAddMute();
    void openSetManager();

private:
    void render();

    QPointer<KUIGroupProfileModel> m_model;
    std::optional<qint64> m_serverTime;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
};
