/*
 * Lets element tests run painters against a message service that logs calls and gives canned
 * answers. Constructing an ElementTestKit puts that service into the shared locator and routes
 * painter notices into the kit; destroying it undoes both. Tests set answers and read logs through
 * the kit's `service` pointer, then build messages and draw them with the free functions. The
 * locator, screen utils and notice sink are process-wide, so keep one kit alive at a time.
 */
#include "element_test_support.h"

#include "data_services/service_locator.h"
#include "ui/utils/kui_kit_screen_utils.h"

#include <QDir>
#include <QPainter>

QCoro::Task<ChatResult> RecordingMessageService::downloadMessage(int imageType, bool isSnapshot,
                                                                 QString msgID) {
    downloads.append(Download{imageType, isSnapshot, msgID});
    co_return ChatResult{};
}

QCoro::Task<ChatValueResult<MessageOnlineUrl>> RecordingMessageService::getMessageOnlineUrl(
    QString msgID) {
    onlineUrlRequests.append(msgID);
    if (onlineAnswer) co_return ChatValueResult<MessageOnlineUrl>::success(*onlineAnswer);
    co_return ChatValueResult<MessageOnlineUrl>::failure(ChatCode::kNotFound);
}

QCoro::Task<ChatValueResult<MessageChangeInfo>> RecordingMessageService::modifyMessage(
    ChatMessage message) {
    // Codes are used up front first: with {5, 0} queued, the first call fails with 5 and leaves
    // `modified` alone, the second succeeds and is logged.
    const int code = modifyCodes.isEmpty() ? 0 : modifyCodes.takeFirst();
    if (code != 0) co_return ChatValueResult<MessageChangeInfo>::failure(code);
    modified.append(message);
    co_return ChatValueResult<MessageChangeInfo>::success(MessageChangeInfo{0, {}, message});
}

QCoro::Task<QString> RecordingMessageService::translateText(QString, QString) {
    // Gate and answer are copied before the wait, so a test may change both members for the next
    // request while this one is suspended.
    const std::shared_ptr<Completion<bool>> gate = translationGate;
    const QString answer = translation;
    if (gate) co_await gate->wait();
    co_return answer;
}

ElementTestKit::ElementTestKit() {
    KUIKitScreenUtils::resetForTests();
    auto owned = std::make_unique<RecordingMessageService>();
    // The locator takes ownership on the next line; this pointer only borrows and must not be used
    // after the reset in the destructor.
    service = owned.get();
    serviceLocator.registerSingleton<MessageService>(std::move(owned));
    setupServiceLocator();
    KIMUIKitElementPainter::setNoticeSinkForTests(
        [this](const QString& text) { notices.append(text); });
}

ElementTestKit::~ElementTestKit() {
    // The sink captures `this`, so it has to go before `notices` does.
    KIMUIKitElementPainter::setNoticeSinkForTests({});
    resetServiceLocator();
    KUIKitScreenUtils::resetForTests();
}

ChatMessage textMessage(const QString& msgID, const QString& text, bool isSelf) {
    ChatMessage message;
    message.msgID = msgID;
    message.elemType = 1;
    message.textElem = TextContent{text};
    message.isSelf = isSelf;
    message.sender = isSelf ? QStringLiteral("me") : QStringLiteral("peer");
    message.timestamp = 1767225600;
    message.status = 2;
    return message;
}

QString writePicture(const QString& folder, const QString& name, QSize size, QColor color) {
    QDir().mkpath(folder);
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 4));
    painter.drawLine(0, 0, size.width(), size.height());
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    image.save(path, "PNG");
    return path;
}

QImage renderElement(KIMUIKitElementPainter& painter, const ChatMessage& message,
                     const KIMUIKitElementContext& context, int width) {
    const QSize size = painter.sizeFor(message, width, context);
    // A zero size would make a null image that QPainter cannot draw on.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    painter.paint(&p, QRect(QPoint(0, 0), size), message, context);
    return image;
}
