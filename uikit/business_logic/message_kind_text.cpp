#include "business_logic/message_kind_text.h"

#include <array>

namespace {

constexpr int kPlaceCount = static_cast<int>(MessageKindPlace::kQuote) + 1;

struct KindRow {
    ElemType type;
    // In the order of MessageKindPlace.
    std::array<const char*, kPlaceCount> texts;
};

// The abstract and the search detail append the file's name to "[文件] ". The other row draws a
// custom message by its own renderer and shows its text only for an empty line.
constexpr std::array<KindRow, 11> kKindRows{{
    // clang-format off
    //  type               abstract      search        own row         other row       push            summary         quote
    {ElemType::kNone,      {nullptr,      nullptr,      nullptr,        nullptr,        nullptr,        "[没有元素]",   nullptr}},
    {ElemType::kText,      {nullptr,      nullptr,      nullptr,        nullptr,        nullptr,        "[文本消息]",   nullptr}},
    {ElemType::kCustom,    {"消息",       "[自定义]",   "[自定义消息]", "[自定义消息]", "自定义消息",   "[自定义消息]", "[自定义]"}},
    {ElemType::kImage,     {"[图片]",     "[图片]",     "[图片]",       "[图片]",       "图片消息",     "[图片消息]",   nullptr}},
    {ElemType::kSound,     {"[语音]",     "[语音]",     "[语音]",       "[语音]",       "语音消息",     "[语音消息]",   "[语音消息]"}},
    {ElemType::kVideo,     {"[视频]",     "[视频]",     "[视频]",       "[视频]",       "视频消息",     "[视频消息]",   nullptr}},
    {ElemType::kFile,      {"[文件] ",    "[文件] ",    "[文件]",       "[文件]",       "文件消息",     "[文件消息]",   nullptr}},
    {ElemType::kLocation,  {"[位置]",     "[位置]",     nullptr,        "[位置]",       "位置消息",     "[位置消息]",   "[位置]"}},
    {ElemType::kFace,      {"[表情]",     "[表情]",     nullptr,        "[表情]",       "表情消息",     "[表情消息]",   nullptr}},
    {ElemType::kGroupTips, {"群提示",     nullptr,      nullptr,        nullptr,        "群提示消息",   "[群消息]",     nullptr}},
    {ElemType::kMerger,    {"[聊天记录]", "[聊天记录]", nullptr,        "[聊天记录]",   "合并转发消息", "[合并消息]",   nullptr}},
    // clang-format on
}};

}  // namespace

const char* messageKindSource(int elemType, MessageKindPlace place) {
    for (const KindRow& row : kKindRows) {
        if (static_cast<int>(row.type) == elemType) return row.texts[static_cast<int>(place)];
    }
    return nullptr;
}

QString messageKindText(int elemType, MessageKindPlace place) {
    const char* text = messageKindSource(elemType, place);
    return text ? QString::fromUtf8(text) : QString();
}
