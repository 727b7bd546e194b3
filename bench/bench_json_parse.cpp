// Parsing outside JSON: one object of 10k, 20k or 40k members (the shape of a hostile login body
// or chat frame), parsed in full with limits wide enough to take it, and refused at the default
// limit of members per object. Both must grow linearly with the members. And the three frames the
// service pushes for each text that arrives in a chat, as they are parsed and decoded.
#include "protocol/chat_protocol.h"
#include "protocol/records_json.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string objectOf(int members) {
    std::string text = "{";
    for (int i = 0; i < members; ++i) {
        if (i > 0) text += ',';
        text += "\"key_" + std::to_string(i) + "\":\"value\"";
    }
    text += '}';
    return text;
}

void BM_ParseWideObject(benchmark::State& state) {
    const int members = int(state.range(0));
    const std::string text = objectOf(members);
    JsonLimits limits;
    limits.maxKeysPerObject = members;
    for (auto _ : state) {
        auto parsed = parseJson(text, limits);
        if (!parsed || int(parsed->size()) != members) {
            state.SkipWithError("not parsed");
            return;
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * members);
    state.SetBytesProcessed(state.iterations() * qint64(text.size()));
}
BENCHMARK(BM_ParseWideObject)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_RefuseWideObject(benchmark::State& state) {
    const std::string text = objectOf(int(state.range(0)));
    for (auto _ : state) {
        auto parsed = parseJson(text);
        if (parsed) {
            state.SkipWithError("accepted beyond the limit");
            return;
        }
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_RefuseWideObject)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMicrosecond);

// A text from bob to alice as the service pushes it to her.
ChatMessage arrivingText(int i) {
    ChatMessage m;
    m.msgID = QStringLiteral("18c7a2f0b1d-%1").arg(0x5eed0000f00dULL + i, 16, 16, QLatin1Char('0'));
    m.seq = QString::number(1000 + i);
    m.random = 4000000000LL + i;
    m.timestamp = 1766016000 + i;
    m.status = 2;
    m.isSelf = false;
    m.sender = QStringLiteral("u10000002");
    m.userID = QStringLiteral("u10000002");
    m.nickName = QStringLiteral("Bob");
    m.faceUrl = QStringLiteral("https://example.com/avatars/u10000002.png");
    m.elemType = 1;
    m.textElem = TextContent{QStringLiteral("steady %1").arg(i)};
    m.isRead = false;
    return m;
}

// The new message, its conversation changed (with it as the last message), the total unread.
std::vector<QByteArray> pushFramesOf(int i) {
    const ChatMessage m = arrivingText(i);
    ChatConversation c;
    c.conversationID = QStringLiteral("c2c_u10000002");
    c.type = 1;
    c.userID = QStringLiteral("u10000002");
    c.showName = QStringLiteral("Bob");
    c.faceUrl = m.faceUrl.value_or(QString());
    c.unreadCount = 1 + i;
    c.orderKey = 5000 + i;
    c.lastMessage = m;
    ordered_json message = ordered_json::object();
    message["message"] = encodeJson(m);
    ordered_json conversations = ordered_json::object();
    conversations["conversations"] = encodeJson(QList<ChatConversation>{c});
    ordered_json unread = ordered_json::object();
    unread["totalUnreadCount"] = 7 + i;
    return {
        ChatProtocol::encodePush(QString::fromLatin1(ChatProtocol::Event::kNewMessage), message),
        ChatProtocol::encodePush(QString::fromLatin1(ChatProtocol::Event::kConversationsChanged),
                                 conversations),
        ChatProtocol::encodePush(QString::fromLatin1(ChatProtocol::Event::kTotalUnreadChanged),
                                 unread)};
}

// The frames of one arriving text taken apart as the connection does.
void BM_ParsePushFrames(benchmark::State& state) {
    const std::vector<QByteArray> frames = pushFramesOf(1);
    qint64 bytes = 0;
    for (const QByteArray& frame : frames) bytes += frame.size();
    for (auto _ : state) {
        for (const QByteArray& frame : frames) {
            auto parsed = ChatProtocol::parseServiceFrame(frame);
            if (!parsed) return state.SkipWithError("not parsed");
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParsePushFrames)->Unit(benchmark::kMicrosecond);

// ...and their records decoded as the managers do.
void BM_DecodePushFrames(benchmark::State& state) {
    const std::vector<QByteArray> frames = pushFramesOf(1);
    std::vector<ChatProtocol::PushFrame> pushes;
    for (const QByteArray& frame : frames) {
        auto parsed = ChatProtocol::parseServiceFrame(frame);
        if (!parsed || !std::holds_alternative<ChatProtocol::PushFrame>(*parsed))
            return state.SkipWithError("not parsed");
        pushes.push_back(std::get<ChatProtocol::PushFrame>(std::move(*parsed)));
    }
    for (auto _ : state) {
        auto message = decodeJson<ChatMessage>(pushes[0].data.at("message"));
        auto conversations =
            decodeJson<QList<ChatConversation>>(pushes[1].data.at("conversations"));
        auto total = decodeJson<qint64>(pushes[2].data.at("totalUnreadCount"));
        if (!message || !conversations || !total) return state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(message);
        benchmark::DoNotOptimize(conversations);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodePushFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
