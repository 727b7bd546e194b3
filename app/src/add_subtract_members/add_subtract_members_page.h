#pragma once

#include "records/group_records.h"
#include "records/user_records.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

enum class MemberOpType { add, subtract };

// One multi-select page in two modes: `add` offers the user's friends who are not members and
// invites the chosen ones through the application server; `subtract` offers every member but the
// user and the owner and removes the chosen ones through the chat client, which decides. Ends
// with true after a success: through `onClose` when given (the desktop popup), else by closing
// its own page.
class AddSubtractMembersPage : public QWidget {
    Q_OBJECT
public:
    using Candidate = std::variant<GroupMemberInfo, FriendInfo>;

    static inline const QString kAddTitle = QStringLiteral("添加群成员");
    static inline const QString kSubtractTitle = QStringLiteral("移除群成员");
    static inline const QString kEmptyText = QStringLiteral("暂无成员");

    AddSubtractMembersPage(QString groupID, MemberOpType opType,
                           std::function<void(std::optional<QVariant>)> onClose = {},
                           QWidget* parent = nullptr);

    static QString opTypeText(MemberOpType opType);

    QCoro::Task<> fetchData();
    void onSearch(const QString& text);
    void onToggleSelect(const QString& userID);
    QCoro::Task<> onDone();
    void cancel();

    bool isLoading() const { return m_loading; }
    const QList<Candidate>& candidates() const { return m_candidates; }
    const QList<Candidate>& shown() const { return m_shown; }
    const QList<QString>& selected() const { return m_selected; }
    QPushButton* doneButton() const { return m_done; }

    static QString userIDOf(const Candidate& candidate);
    static QString displayNameOf(const Candidate& candidate);
    static QString faceUrlOf(const Candidate& candidate);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> enrichWithRemarks();
    void finish(const std::optional<QVariant>& result);
    void renderList();
    void updateDone();

    QString m_groupID;
    MemberOpType m_opType;
    std::function<void(std::optional<QVariant>)> m_onClose;
    QList<Candidate> m_candidates;
    QList<Candidate> m_shown;
    QList<QString> m_selected;
    bool m_loading = true;
    bool m_started = false;

    QLineEdit* m_search = nullptr;
    QStackedWidget* m_states = nullptr;
    QWidget* m_rows = nullptr;
    QPushButton* m_done = nullptr;
};
