#pragma once

#include "completion.h"
#include "data_services/services/message_service_impl.h"
#include "records/chat_message.h"
#include "ui/views/KIMUIKitChat/KIMUIKitMessageItem/kim_uikit_element_painter.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// The kit's message service with the chat client left out: downloads and online-URL requests
// are recorded (online URLs answered from onlineAnswer), modifications answered with the codes the
// test queues (0 when none is queued).
class RecordingMessageService : public MessageServiceImpl {
public:
    struct Download {
        int imageType = 0;
        bool isSnapshot = false;
        QString msgID;
        bool operator==(const Download&) const = default;
    };

    QCoro::Task<ChatResult> downloadMessage(int imageType, bool isSnapshot, QString msgID) override;
    QCoro::Task<ChatValueResult<MessageOnlineUrl>> getMessageOnlineUrl(QString msgID) override;
    QCoro::Task<ChatValueResult<MessageChangeInfo>> modifyMessage(ChatMessage message) override;
    // Answers `translation`; once `translationGate` is set, only when the test completes it.
    QCoro::Task<QString> translateText(QString text, QString targetLanguage) override;

    QList<Download> downloads;
    QStringList onlineUrlRequests;
    // The online addresses answered to getMessageOnlineUrl; none: "not found".
    std::optional<MessageOnlineUrl> onlineAnswer;
    QList<int> modifyCodes;
    QList<ChatMessage> modified;
    QString translation = QStringLiteral("译文");
    std::shared_ptr<Completion<bool>> translationGate;
};

// Sets up the kit with a recording message service (registered before the kit's own) and
// records the renderers' notices; undone by the destructor.
class ElementTestKit {
public:
    ElementTestKit();
    ~ElementTestKit();
    RecordingMessageService* service = nullptr;
    QStringList notices;
};

ChatMessage textMessage(const QString& msgID, const QString& text, bool isSelf = true);
// A picture file of the given size under `folder`; returns its path.
QString writePicture(const QString& folder, const QString& name, QSize size,
                     QColor color = QColor(0x4a, 0x90, 0xe2));
// Renders `painter`'s content for `message` into an image (the content size for `width`).
QImage renderElement(KIMUIKitElementPainter& painter, const ChatMessage& message,
                     const KIMUIKitElementContext& context, int width = 600);
