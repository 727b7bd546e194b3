#pragma once

#include "records/conversation_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

// Creates a public group through the application server, the signed-in user its owner, with a
// name and an optional avatar.
class CreateGroupChat : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The new group's conversation, or nothing when it was not found; without it the page
        // makes way for the group list a second after the success.
        std::function<void(const std::optional<ChatConversation>&)> onResult;
    };

    static inline const QString kTitle = QStringLiteral("创建群聊");
    static inline const QString kCreatePath = QStringLiteral("/api/v1/chat/create-group");
    static constexpr int kMaxMembers = 20;
    // After a success without a callback the group list takes the page's place this much later.
    static constexpr int kReplaceDelayMs = 1000;

    explicit CreateGroupChat(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    QString faceUrl() const { return m_faceUrl; }
    QLineEdit* nameField() const { return m_name; }

    QCoro::Task<> createGroup();
    QCoro::Task<> selectAvatar();

Q_SIGNALS:
    void created(const QString& groupID);

private:
    void showFace();

    Options m_options;
    QLineEdit* m_name = nullptr;
    QLabel* m_tile = nullptr;
    QString m_faceUrl;
    // A second tap while the first creation is on its way (or done) would make a second group.
    bool m_creating = false;
};
