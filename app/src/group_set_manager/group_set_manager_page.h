#pragma once

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class KUIGroupProfileModel;
class QVBoxLayout;

// The owner and administrators of a group on the open profile's model: plain members are
// promoted through the member picker, administrators demoted with "移除" at once.
class GroupSetManagerPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("设置管理员");

    explicit GroupSetManagerPage(KUIGroupProfileModel* model, QWidget* parent = nullptr);

    // Promotes the members one after the other.
    QCoro::Task<> promote(QList<QString> userIDs);
    void openAddAdmin();

private:
    void render();

    QPointer<KUIGroupProfileModel> m_model;
    QVBoxLayout* m_body = nullptr;
    QWidget* m_content = nullptr;
};
