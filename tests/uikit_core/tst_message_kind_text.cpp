#include "business_logic/message_kind_text.h"
#include "test_main.h"

#include <QtTest>

Q_DECLARE_METATYPE(MessageKindPlace)

class TestMessageKindText : public QObject {
    Q_OBJECT

private slots:
    void textAtPlace_data() {
        QTest::addColumn<int>("elemType");
        QTest::addColumn<MessageKindPlace>("place");
        QTest::addColumn<QString>("expected");

        using P = MessageKindPlace;
        // The media kinds read the same in every one-line list.
        const struct {
            ElemType type;
            const char* label;
        } shared[] = {{ElemType::kImage, "[图片]"},
                      {ElemType::kSound, "[语音]"},
                      {ElemType::kVideo, "[视频]"}};
        for (const auto& kind : shared) {
            for (const P place : {P::kAbstract, P::kSearchDetail, P::kOwnRow, P::kOtherRow}) {
                QTest::addRow("type %d at place %d", toInt(kind.type), int(place))
                    << toInt(kind.type) << place << QString::fromUtf8(kind.label);
            }
        }
        // Kinds an own row leaves blank while the other places name them.
        QTest::newRow("location, own row") << toInt(ElemType::kLocation) << P::kOwnRow << "";
        QTest::newRow("location, other row")
            << toInt(ElemType::kLocation) << P::kOtherRow << "[位置]";
        QTest::newRow("face, own row") << toInt(ElemType::kFace) << P::kOwnRow << "";
        QTest::newRow("face, search") << toInt(ElemType::kFace) << P::kSearchDetail << "[表情]";
        QTest::newRow("merger, own row") << toInt(ElemType::kMerger) << P::kOwnRow << "";
        QTest::newRow("merger, abstract")
            << toInt(ElemType::kMerger) << P::kAbstract << "[聊天记录]";
        // The file label is followed by the file's name where the place shows one.
        QTest::newRow("file, abstract") << toInt(ElemType::kFile) << P::kAbstract << "[文件] ";
        QTest::newRow("file, search") << toInt(ElemType::kFile) << P::kSearchDetail << "[文件] ";
        QTest::newRow("file, own row") << toInt(ElemType::kFile) << P::kOwnRow << "[文件]";
        QTest::newRow("file, other row") << toInt(ElemType::kFile) << P::kOtherRow << "[文件]";
        // Custom messages and group tips: each place has its own word.
        QTest::newRow("custom, abstract") << toInt(ElemType::kCustom) << P::kAbstract << "消息";
        QTest::newRow("custom, search")
            << toInt(ElemType::kCustom) << P::kSearchDetail << "[自定义]";
        QTest::newRow("custom, own row")
            << toInt(ElemType::kCustom) << P::kOwnRow << "[自定义消息]";
        QTest::newRow("custom, quote") << toInt(ElemType::kCustom) << P::kQuote << "[自定义]";
        QTest::newRow("custom, push")
            << toInt(ElemType::kCustom) << P::kPushDescription << "自定义消息";
        QTest::newRow("tips, abstract") << toInt(ElemType::kGroupTips) << P::kAbstract << "群提示";
        QTest::newRow("tips, search") << toInt(ElemType::kGroupTips) << P::kSearchDetail << "";
        QTest::newRow("tips, push")
            << toInt(ElemType::kGroupTips) << P::kPushDescription << "群提示消息";
        QTest::newRow("tips, summary")
            << toInt(ElemType::kGroupTips) << P::kRepliedSummary << "[群消息]";
        // The push record and the stored summary word every kind as a "message".
        QTest::newRow("image, push")
            << toInt(ElemType::kImage) << P::kPushDescription << "图片消息";
        QTest::newRow("image, summary")
            << toInt(ElemType::kImage) << P::kRepliedSummary << "[图片消息]";
        QTest::newRow("merger, push")
            << toInt(ElemType::kMerger) << P::kPushDescription << "合并转发消息";
        QTest::newRow("merger, summary")
            << toInt(ElemType::kMerger) << P::kRepliedSummary << "[合并消息]";
        QTest::newRow("none, summary")
            << toInt(ElemType::kNone) << P::kRepliedSummary << "[没有元素]";
        QTest::newRow("text, summary")
            << toInt(ElemType::kText) << P::kRepliedSummary << "[文本消息]";
        // A quote names only the kinds that have no preview; the rest fall to the caller.
        QTest::newRow("sound, quote") << toInt(ElemType::kSound) << P::kQuote << "[语音消息]";
        QTest::newRow("location, quote") << toInt(ElemType::kLocation) << P::kQuote << "[位置]";
        QTest::newRow("image, quote") << toInt(ElemType::kImage) << P::kQuote << "";
        QTest::newRow("tips, quote") << toInt(ElemType::kGroupTips) << P::kQuote << "";
        // A text message is its own text at every list place.
        QTest::newRow("text, abstract") << toInt(ElemType::kText) << P::kAbstract << "";
        QTest::newRow("text, other row") << toInt(ElemType::kText) << P::kOtherRow << "";
    }

    void textAtPlace() {
        QFETCH(int, elemType);
        QFETCH(MessageKindPlace, place);
        QFETCH(QString, expected);
        QCOMPARE(messageKindText(elemType, place), expected);
        const char* source = messageKindSource(elemType, place);
        QCOMPARE(source == nullptr, expected.isEmpty());
    }

    // Kinds the library never sends, and numbers from a newer peer, have no label anywhere.
    void unknownKindsHaveNone_data() {
        QTest::addColumn<int>("elemType");
        QTest::newRow("time divider") << toInt(ElemType::kTimeDivider);
        QTest::newRow("unread divider") << toInt(ElemType::kUnreadDivider);
        QTest::newRow("newer kind") << 12;
        QTest::newRow("negative") << -1;
    }

    void unknownKindsHaveNone() {
        QFETCH(int, elemType);
        for (int place = 0; place <= int(MessageKindPlace::kQuote); ++place) {
            QVERIFY(messageKindSource(elemType, MessageKindPlace(place)) == nullptr);
            QVERIFY(messageKindText(elemType, MessageKindPlace(place)).isEmpty());
        }
    }
};

LUMORA_TEST_GUILESS_MAIN(TestMessageKindText)
#include "tst_message_kind_text.moc"
