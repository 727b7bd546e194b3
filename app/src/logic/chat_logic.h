#pragma once

#include "records/chat_message.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

// What the chat page's message menu does with a message's media: save it into the downloads
// folder, copy a text or a picture to the clipboard. Outcomes are toasts; toasts after a wait are
// skipped when the page has closed meanwhile (the file is still written).
class ChatLogic : public QObject {
    Q_OBJECT

public:
    explicit ChatLogic(QWidget* page, QObject* parent = nullptr);

    void downloadFile(const ChatMessage& message);
    void downloadVideo(const ChatMessage& message);
    void downloadMessageImage(const ChatMessage& message);
    QCoro::Task<void> downloadFileFromUrl(QString url, QString fileName);

    void copyMessage(const ChatMessage& message);
    QCoro::Task<void> copyLocalImage(QString path);
    QCoro::Task<void> downloadAndCopyImage(QString url);

    // The name a save of `message` starts from; empty when the message has nothing to save.
    static QString savedFileName(const ChatMessage& message, qint64 nowMs);
    // Where a save of `message` is fetched from; empty when there is none.
    static QString sourceAddress(const ChatMessage& message);
    // Renames `temporaryPath` to `fileName` in `folder`, or to "name (1).ext", "name (2).ext" ...
    // when that is taken; never replaces an existing file. Empty on failure.
    static QString moveToFreeName(const QString& temporaryPath, const QString& folder,
                                  const QString& fileName);
    // The downloads folder, or the documents folder when the platform has none.
    static QString saveFolder();

private:
    bool pageShown() const { return !m_page.isNull(); }
    // Saves the media of any kind that sourceAddress() knows; nothing without an address.
    void saveMedia(const ChatMessage& message);
    QCoro::Task<void> putImageOnClipboard(QByteArray bytes, QString consolePrefix);

    QPointer<QWidget> m_page;
};
