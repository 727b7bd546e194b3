/*
 * Builds one painter for each built-in element type and registers a renderer around it under that
 * type's number. Five of these painters are also lent to the reply renderer through a lookup
 * function, so a quote and the list draw with the same objects. Two free functions serve as hooks:
 * one turns a menu request into a tooltip widget, the other awaits a click on a reaction. A static
 * flag guards the registration, so the shared painters are made once per process.
 */
#include "kim_uikit_message_elements_setup.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_footer.h"
#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_utils.h"
#include "kim_uikit_chat_custom_elem.h"
#include "kim_uikit_chat_face_elem.h"
#include "kim_uikit_chat_file_elem.h"
#include "kim_uikit_chat_group_tips_elem.h"
#include "kim_uikit_chat_image_elem.h"
#include "kim_uikit_chat_merger_elem.h"
#include "kim_uikit_chat_reply_elem.h"
#include "kim_uikit_chat_sound_elem.h"
#include "kim_uikit_chat_text_translate_elem.h"
#include "kim_uikit_chat_video_elem.h"
#include "kim_uikit_message_element.h"
#include "kim_uikit_painter_renderer.h"
#include "records/chat_enums.h"
#include "ui/views/KIMUIKitChat/KIMUIKItMessageList/kim_uikit_chat_message_tooltip.h"

#include <QCoreApplication>

namespace {

// The translation strip under a bubble, on the side of the message.
class TranslationStrip : public KIMUIKitPainterRenderer {
public:
    TranslationStrip() : KIMUIKitPainterRenderer(std::make_shared<KIMUIKitTextTranslationElem>()) {}
};

// Copies the request field by field into the options the tooltip takes. Nothing in the result
// refers back to the request, so the request may end as soon as this returns.
QWidget* createTooltip(const KIMUIKitMessageTooltipRequest& request, QWidget* parent) {
    KIMUIKitMessageTooltip::Options options;
    // Without a config in the request the default one in the options stays.
    if (request.toolTipsConfig) options.toolTipsConfig = *request.toolTipsConfig;
    options.message = request.message;
    options.mentionSenderOnReply = request.mentionSenderOnReply;
    // Copied out of the request, because the lambda below is called later, when the request may be
    // gone.
    const auto mention = request.onMentionSender;
    options.onMentionSender = [mention](std::optional<QString> userID,
                                        std::optional<QString> nickName) {
        // A missing ID or name becomes an empty string: no user ID and the nickname "Ann" reach
        // the callback as "" and "Ann".
        if (mention) mention(userID.value_or(QString()), nickName.value_or(QString()));
    };
    options.showReactionPanel = request.isShowReactionPanel;
    options.reactionPanelPosition =
        request.panelDown ? SelectEmojiPanelPosition::down : SelectEmojiPanelPosition::up;
    options.onSelectReaction = request.onSelectReaction;
    options.onCloseMenu = request.onCloseMenu;
    options.model = request.model;
    options.startExpanded = request.startExpanded;
    options.selfMemberInfo = request.selfMemberInfo;
    // The parent widget owns the tooltip; with a null parent the caller has to delete it.
    return new KIMUIKitMessageTooltip(std::move(options), parent);
}

// The message is taken by value, so the coroutine owns it across the await whatever the caller
// does with its own. Only the ChatResult inside the client's answer is passed on.
QCoro::Task<ChatResult> clickOnSticker(ChatMessage message, int codePoint,
                                       KUIChatSeparateViewModel*) {
    // GCC 12: named locals before co_await (see README, Contributing)
    auto task = MessageReactionUtils::clickOnSticker(std::move(message), codePoint);
    const auto result = co_await std::move(task);
    co_return result.result();
}

}  // namespace

void registerKitMessageElements() {
    static bool done = false;
    if (done) return;
    // Set before the work begins, so a call made from within the registration returns too. The
    // flag is a plain bool: call this from one thread.
    done = true;
    auto& registry = KIMUIKitMessageElementRegistry::instance();
    // These five are named because each is used twice, by its own renderer and by the reply lookup
    // below. The other painters are made in place.
    auto image = std::make_shared<KIMUIKitImageElem>();
    auto video = std::make_shared<KIMUIKitVideoElem>();
    auto file = std::make_shared<KIMUIKitFileElem>();
    auto face = std::make_shared<KIMUIKitFaceElem>();
    auto merger = std::make_shared<KIMUIKitMergerElem>();
    registry.registerRenderer(
        static_cast<int>(ElemType::kCustom),
        std::make_shared<KIMUIKitPainterRenderer>(std::make_shared<KIMUIKitCustomElem>()));
    registry.registerRenderer(static_cast<int>(ElemType::kImage),
                              std::make_shared<KIMUIKitPainterRenderer>(image));
    registry.registerRenderer(
        static_cast<int>(ElemType::kSound),
        std::make_shared<KIMUIKitPainterRenderer>(std::make_shared<KIMUIKitSoundElem>()));
    registry.registerRenderer(static_cast<int>(ElemType::kVideo),
                              std::make_shared<KIMUIKitPainterRenderer>(video));
    registry.registerRenderer(static_cast<int>(ElemType::kFile),
                              std::make_shared<KIMUIKitPainterRenderer>(file));
    registry.registerRenderer(static_cast<int>(ElemType::kFace),
                              std::make_shared<KIMUIKitPainterRenderer>(face));
    // The false marks group tips as a row without a bubble; the other renderers keep the default
    // of true.
    registry.registerRenderer(static_cast<int>(ElemType::kGroupTips),
                              std::make_shared<KIMUIKitPainterRenderer>(
                                  std::make_shared<KIMUIKitGroupTipsElem>(), false));
    registry.registerRenderer(static_cast<int>(ElemType::kMerger),
                              std::make_shared<KIMUIKitPainterRenderer>(merger));
    // Quoted media are drawn by the same renderers as in the list.
    const auto painterFor = [image, video, file, face,
                             merger](int type) -> KIMUIKitElementPainter* {
        // The cases are element type numbers written out, so they must agree with the ElemType
        // values the same painters are registered under. Custom, sound and group tips have no case
        // and give null, as an unknown type does.
        switch (type) {
            case 3:
                return image.get();
            case 5:
                return video.get();
            case 6:
                return file.get();
            case 8:
                return face.get();
            case 10:
                return merger.get();
            default:
                return nullptr;
        }
    };
    registry.registerReplyRenderer(
        std::make_shared<KIMUIKitPainterRenderer>(std::make_shared<KIMUIKitReplyElem>(painterFor)));
    registry.registerBelowBubble(QStringLiteral("translation"),
                                 std::make_shared<TranslationStrip>());
    registry.registerInBubbleFooter(QStringLiteral("reactions"),
                                    std::make_shared<KIMUIKitMessageReactionFooter>());
    // Both hooks are plain functions without captured state, so the registry can keep them for the
    // life of the process.
    registry.setCreateMessageTooltip(&createTooltip);
    registry.setClickOnSticker(&clickOnSticker);
}
