/*
 * Turns requests, replies and pushes into compact JSON frames and back, and blanks device-only
 * fields in records. The encoders fill an ordered object, so keys leave in the order they are
 * assigned. On the way in, parseRequest checks size, JSON form, id, op and args in that order and
 * stops at the first failure, while parseServiceFrame tells a push from a reply by the presence of
 * an event. The functions share no state. No encoder here strips a record, so that step has to
 * come before encoding.
 */
#include "protocol/chat_protocol.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace ChatProtocol {

namespace {
// An upload frame: {"id", "op", "args": {"kind", "fileName", "data"}}.
constexpr int kUploadFrameDepth = 4;
// Depth counts open containers, so the shape above uses 2 of the 4 levels; keys are counted per
// object, repeats included.
constexpr int kUploadFrameKeys = 16;
}  // namespace

QByteArray encodeRequest(qint64 id, const QString& op, const ordered_json& args) {
    ordered_json frame = ordered_json::object();
    frame[Key::kId] = id;
    frame[Key::kOp] = op.toStdString();
    // Null args become {} because parseRequest refuses a request whose args are missing or not an
    // object.
    frame[Key::kArgs] = args.is_null() ? ordered_json::object() : args;
    return dumpCompact(frame);
}

QByteArray encodeReply(qint64 id, int code, const QString& desc, const ordered_json& data) {
    ordered_json frame = ordered_json::object();
    frame[Key::kId] = id;
    frame[Key::kCode] = code;
    frame[Key::kDesc] = desc.toStdString();
    // Unlike args and push data, null goes out as null here rather than as {}.
    frame[Key::kData] = data;
    return dumpCompact(frame);
}

QByteArray encodePush(const QString& event, const ordered_json& data) {
    ordered_json frame = ordered_json::object();
    frame[Key::kEvent] = event.toStdString();
    frame[Key::kData] = data.is_null() ? ordered_json::object() : data;
    return dumpCompact(frame);
}

RequestParseResult parseRequest(const QByteArray& text, const FrameLimits& limits) {
    RequestParseResult result;
    const qint64 size = text.size();
    if (size > limits.maxUploadFrameBytes) {
        result.tooLarge = true;
        result.error = QStringLiteral("frame too large");
        return result;
    }
    // With the default limits a frame of 262144 bytes is still ordinary and one of 262145 is
    // upload-sized.
    const bool uploadSized = size > limits.maxFrameBytes;
    JsonLimits json = limits.json;
    json.maxBytes = uploadSized ? limits.maxUploadFrameBytes : limits.maxFrameBytes;
    if (uploadSized) {
        // std::min can only tighten: a caller whose own limits are lower than these keeps them.
        json.maxDepth = std::min(json.maxDepth, kUploadFrameDepth);
        json.maxKeysPerObject = std::min(json.maxKeysPerObject, kUploadFrameKeys);
    }
    const std::optional<ordered_json> parsed = parseJson(text, json);
    if (!parsed) {
        // The op is still unknown here, so an upload-sized frame that fails to parse is reported
        // as too large whatever the cause.
        result.tooLarge = uploadSized;
        result.error = QStringLiteral("frame is not JSON within the limits");
        return result;
    }
    if (!parsed->is_object()) {
        result.error = QStringLiteral("frame is not an object");
        return result;
    }
    const ordered_json& frame = *parsed;

    const auto id = frame.find(Key::kId);
    // is_number_integer holds for unsigned numbers too, so values above the qint64 maximum need
    // their own test: 9223372036854775808 would otherwise turn negative in the conversion below.
    if (id == frame.end() || !id->is_number_integer() ||
        (id->is_number_unsigned() &&
         id->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))) {
        result.error = QStringLiteral("missing or malformed id");
        return result;
    }
    // Stored before op and args are checked, so that a refusal further down still carries the id.
    result.id = id->get<qint64>();

    const auto op = frame.find(Key::kOp);
    if (op == frame.end() || !op->is_string() || op->get_ref<const std::string&>().empty()) {
        result.error = QStringLiteral("missing or malformed op");
        return result;
    }
    const auto args = frame.find(Key::kArgs);
    if (args == frame.end() || !args->is_object()) {
        result.error = QStringLiteral("missing or malformed args");
        return result;
    }

    RequestFrame request;
    request.id = result.id;
    request.op = QString::fromStdString(op->get_ref<const std::string&>());
    // Completes the size rule now that the op is known: with the default limits a 300 KiB
    // message.sendMessage is refused, while a media.upload of that size goes on.
    if (uploadSized && request.op != QLatin1String(Op::kMediaUpload)) {
        result.tooLarge = true;
        result.error = QStringLiteral("frame too large for its op");
        return result;
    }
    request.args = *args;
    result.frame = std::move(request);
    return result;
}

std::optional<std::variant<ReplyFrame, PushFrame>> parseServiceFrame(const QByteArray& text,
                                                                     const JsonLimits& limits) {
    std::optional<ordered_json> parsed = parseJson(text, limits);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    // Taken apart: the data moves into the frame returned.
    ordered_json& frame = *parsed;

    // The event key alone decides: a frame with a malformed event is refused, even if it also
    // holds a valid id and code.
    if (const auto event = frame.find(Key::kEvent); event != frame.end()) {
        if (!event->is_string() || event->get_ref<const std::string&>().empty())
            return std::nullopt;
        PushFrame push;
        push.event = QString::fromStdString(event->get_ref<const std::string&>());
        const auto data = frame.find(Key::kData);
        // Missing or null data leaves the empty object that PushFrame starts with, so push.data is
        // an object in either case.
        if (data != frame.end() && !data->is_null()) {
            if (!data->is_object()) return std::nullopt;
            push.data = std::move(*data);
        }
        return push;
    }

    // jsonRead throws on a wrong type or an out-of-range number, such as a code of 3000000000; the
    // handler turns that into the same nullopt as a missing key.
    try {
        const auto id = frame.find(Key::kId);
        if (id == frame.end()) return std::nullopt;
        ReplyFrame reply;
        jsonRead(*id, reply.id);
        const auto code = frame.find(Key::kCode);
        if (code == frame.end()) return std::nullopt;
        jsonRead(*code, reply.code);
        reply.desc = readKeyOr<QString>(frame, Key::kDesc);
        if (const auto data = frame.find(Key::kData); data != frame.end())
            reply.data = std::move(*data);
        return reply;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Compares with the built-in sizes, not with a FrameLimits the caller may have set; a frame of
// exactly the maximum is allowed.
bool frameSizeAllowed(qint64 frameBytes, bool isUpload) {
    return frameBytes <= (isUpload ? kMaxUploadFrameBytes : kMaxFrameBytes);
}

// The imageList entries themselves stay, along with their uuid and url.
void stripDeviceOnlyFields(ImageContent& image) {
    image.path.clear();
    for (ImageVariant& variant : image.imageList) variant.localUrl.reset();
}

void stripDeviceOnlyFields(SoundContent& sound) {
    sound.path.clear();
    sound.localUrl.reset();
}

void stripDeviceOnlyFields(VideoContent& video) {
    video.videoPath.clear();
    video.snapshotPath.clear();
    video.localVideoUrl.reset();
    video.localSnapshotUrl.reset();
}

void stripDeviceOnlyFields(FileContent& file) {
    file.path.clear();
    file.localUrl.reset();
}

// A message carries device-only data at two levels: its own local custom fields and the paths and
// local URLs inside its media elements.
void stripDeviceOnlyFields(ChatMessage& message) {
    message.localCustomData.clear();
    message.localCustomInt = 0;
    if (message.imageElem) stripDeviceOnlyFields(*message.imageElem);
    if (message.soundElem) stripDeviceOnlyFields(*message.soundElem);
    if (message.videoElem) stripDeviceOnlyFields(*message.videoElem);
    if (message.fileElem) stripDeviceOnlyFields(*message.fileElem);
}

void stripDeviceOnlyFields(ChatConversation& conversation) {
    if (conversation.lastMessage) stripDeviceOnlyFields(*conversation.lastMessage);
}

void stripDeviceOnlyFields(MessageOnlineUrl& urls) {
    if (urls.imageElem) stripDeviceOnlyFields(*urls.imageElem);
    if (urls.soundElem) stripDeviceOnlyFields(*urls.soundElem);
    if (urls.videoElem) stripDeviceOnlyFields(*urls.videoElem);
    if (urls.fileElem) stripDeviceOnlyFields(*urls.fileElem);
}

}  // namespace ChatProtocol
