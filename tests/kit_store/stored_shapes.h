#pragma once

#include "business_logic/kui_chat_global_model.h"
#include "records/chat_message.h"
#include "store_test_support.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// Stored lists in the forms the store holds them in, for the tests of readers and actions that
// must answer what the plain list answers.
namespace StoredShapes {

inline const QString kPeerShapes = QStringLiteral("peer");
constexpr qint64 kStartShapes = 1767225600;

// Message `i` of the peer, 50 s after message i - 1 (a divider every few messages).
inline ChatMessage shapeMessage(const QString& msgID, int i) {
    ChatMessage m = StoreTest::textFrom(kPeerShapes, msgID, kStartShapes + qint64(i) * 50,
                                        QStringLiteral("text %1").arg(msgID));
    m.isSelf = i % 3 == 0;
    return m;
}

// Messages `prefix`from-1 down to `prefix`to, newest first.
inline QList<ChatMessage> shapeRun(const QString& prefix, int from, int to, int base = 0) {
    QList<ChatMessage> list;
    for (int i = from - 1; i >= to; --i)
        list.append(shapeMessage(prefix + QString::number(i), base + i));
    return list;
}

enum class Shape {
    nothingStored,  // no list for the key
    emptyList,      // a list with no message
    onePage,        // one whole list: m29 .. m0
    // The first page m39 .. m30, older pages m29 .. m10 and m9 .. m0, arrivals n1, n2, a second
    // copy of m15, an own message still sending (no msgID), m20's local data changed in place,
    // m5 recalled: eight slices.
    slices,
    longList,  // 3,000 messages in one list
};

inline void buildShape(KUIChatGlobalModel& store, Shape shape) {
    const QString key = kPeerShapes;
    switch (shape) {
        case Shape::nothingStored:
            return;
        case Shape::emptyList:
            store.setMessageList(key, {});
            return;
        case Shape::onePage:
            store.setMessageList(key, shapeRun(QStringLiteral("m"), 30, 0));
            return;
        case Shape::longList:
            store.setMessageList(key, shapeRun(QStringLiteral("m"), 3000, 0));
            return;
        case Shape::slices: {
            store.setMessageList(key, shapeRun(QStringLiteral("m"), 40, 30));
            store.addOlderPage(key, shapeRun(QStringLiteral("m"), 30, 10));
            store.addOlderPage(key, shapeRun(QStringLiteral("m"), 10, 0));
            store.addNewerMessages(key, shapeRun(QStringLiteral("n"), 3, 1, 40));
            ChatMessage again = shapeMessage(QStringLiteral("m15"), 44);
            again.textElem->text = QStringLiteral("second copy");
            store.addNewerMessages(key, {again});
            ChatMessage sending = StoreTest::ownText(key, QString(), 77);
            sending.timestamp = kStartShapes + 45 * 50;
            sending.uiStatus = KUIChatGlobalModel::kSendingStatus;
            store.addNewerMessages(key, {sending});
            store.updateLocalMessageData(key, QStringLiteral("m20"), [](ChatMessage& m) {
                m.localCustomData = QStringLiteral("{\"seen\":1}");
                return true;
            });
            store.onMessageRevoked(QStringLiteral("m5"), key);
            return;
        }
    }
}

inline const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::nothingStored:
            return "nothing stored";
        case Shape::emptyList:
            return "empty list";
        case Shape::onePage:
            return "one page";
        case Shape::slices:
            return "slices";
        case Shape::longList:
            return "long list";
    }
    return "";
}

// The shapes every reader is tried on.
inline QList<Shape> commonShapes() {
    return {Shape::nothingStored, Shape::emptyList, Shape::onePage, Shape::slices};
}

// The stored list as the plain reader gives it (empty when none is stored).
inline QList<ChatMessage> plainStored(const KUIChatGlobalModel& store,
                                      const QString& key = kPeerShapes) {
    const QList<ChatMessage>* list = store.storedMessageList(key);
    return list == nullptr ? QList<ChatMessage>{} : *list;
}

// The first message of `plain` with that msgID, as a list of one (none when absent).
inline QList<ChatMessage> plainFirst(const QList<ChatMessage>& plain, const QString& msgID) {
    for (const ChatMessage& m : plain) {
        if (m.msgID == msgID) return {m};
    }
    return {};
}

// What a reader should answer, computed from the plain list.
using PlainRead = std::function<QList<ChatMessage>(const QList<ChatMessage>&)>;

}  // namespace StoredShapes

Q_DECLARE_METATYPE(StoredShapes::Shape)
Q_DECLARE_METATYPE(StoredShapes::PlainRead)
