/*
 * Draws a voice message row and drives its playback through the shared SoundPlayer. Sizing,
 * painting and hit testing all work from the same row geometry, so the reaction panel is drawn and
 * tapped at the same spot. A tap on the bubble goes through onClick to playSound, which toggles
 * the player and records the playing message's id in the chat's view model; painting reads that id
 * back to choose the mark. When a message is first shown, its address and file are fetched in the
 * background, and the result is kept in m_states for messages that carry no address themselves.
 */
#include "kim_uikit_chat_sound_elem.h"

#include "KIMUIKitMessageReaction/kim_uikit_message_reaction_show_panel.h"
#include "business_logic/kui_chat_global_model.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "data_services/service_locator.h"
#include "data_services/services/message_service.h"
#include "kim_uikit_media_files.h"
#include "kim_uikit_message_local_data.h"
#include "ui/utils/sound_player.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

// Measuring and painting both take the font from here; a different font in one of them would make
// the text miss the width reserved for it.
QFont durationFont() {
    return KIMUIKitElementStyle::font(14);
}

// The speaker mark: "voice_send"/"voice_receive", or the playing "play_voice_*" marks (the
// kit's assets), in the duration's colour.
void paintSpeaker(QPainter* painter, const QRectF& box, bool isSelf, bool playing,
                  const QColor& color) {
    const QString name = QString::fromLatin1(playing ? "play_voice_" : "voice_") +
                         QString::fromLatin1(isSelf ? "send" : "receive");
    // The device pixel ratio is passed along so that the mark is rendered for the screen it is
    // painted on.
    const QPixmap mark = KIMUIKitElementStyle::tintedPicture(
        QStringLiteral(":/images/message_item/") + name + QStringLiteral(".svg"),
        box.size().toSize(), color, painter->device()->devicePixelRatioF());
    painter->drawPixmap(box.topLeft(), mark);
}

}  // namespace

KIMUIKitSoundElem::KIMUIKitSoundElem(QObject* parent) : QObject(parent) {
    // Every shown voice hears the end of playback.
    SoundPlayer::playStateListener(this, [this](AudioPlayerState state) {
        // Clearing the id makes isPlaying false for the chat's messages, so the next paint shows
        // the resting mark. m_lastModel is a QPointer and is null once that chat's model is gone.
        if (state != AudioPlayerState::completed || !m_lastModel) return;
        m_lastModel->setCurrentPlayedMsgId(QString());
        if (requestRepaint) requestRepaint(QString());
    });
}

KIMUIKitSoundElem::~KIMUIKitSoundElem() = default;

// The two slopes meet without a jump: 2 s gives 32, 7 s gives 72, 10 s gives 96 and 13 s gives
// 144. From 14 s on the result stays at 160. A missing, zero or negative duration counts as the
// shortest.
int KIMUIKitSoundElem::soundLength(std::optional<int> duration) {
    if (!duration || *duration <= 2) return 32;
    const int d = *duration;
    const int length = d <= 10 ? 8 * d + 16 : 96 + 16 * (d - 10);
    return std::min(length, 160);
}

QString KIMUIKitSoundElem::durationText(std::optional<int> duration, bool isSelf) {
    const QString seconds = duration ? QString::number(*duration) : QString();
    return isSelf ? QStringLiteral("''") + seconds + QStringLiteral(" ")
                  : QStringLiteral(" ") + seconds + QStringLiteral("''");
}

SoundContent KIMUIKitSoundElem::stateElement(const ChatMessage& message) const {
    // The store's copy holds the fetched address; the renderer's copy serves messages outside it.
    if (message.soundElem && !message.soundElem->url.isEmpty()) return *message.soundElem;
    // Reached only when the message has no address of its own; the entry was put there by
    // downloadMessageDetailAndSave under the same key.
    const auto it = m_states.find(messageKey(message));
    if (it != m_states.end()) return *it;
    return message.soundElem.value_or(SoundContent{});
}

bool KIMUIKitSoundElem::isPlaying(const ChatMessage& message,
                                  const KIMUIKitElementContext& context) {
    if (!context.model) return false;
    const QString& current = context.model->currentPlayedMsgId();
    // The id is empty while nothing plays, so without the first test a message that has no msgID
    // yet would match and look as if it were playing.
    return !current.isEmpty() && current == message.msgID;
}

QSize KIMUIKitSoundElem::contentSize(const ChatMessage& message,
                                     const KIMUIKitElementContext& context) const {
    const SoundContent sound = stateElement(message);
    const QFontMetrics fm(durationFont());
    // For 7 s with a text 30 wide, the row is 72 + 30 + 16 = 118 and the bubble 138 with padding.
    // At the longest stretch, 160 + 16 + 20 = 196 leaves 44 for the text before kMaxWidth cuts in.
    const int row = soundLength(sound.duration) +
                    fm.horizontalAdvance(durationText(sound.duration, context.isSelf)) + kMarkSize;
    return QSize(std::min(row + 2 * kPadding, kMaxWidth),
                 std::max(fm.height(), kMarkSize) + 2 * kPadding);
}

QSize KIMUIKitSoundElem::sizeFor(const ChatMessage& message, int maxWidth,
                                 const KIMUIKitElementContext& context) {
    // Layout also notes the chat, so that the end of playback can reach its model.
    m_lastModel = context.model;
    QSize size = contentSize(message, context);
    if (context.showReactions) {
        // The panel may use the bubble's inner width at most: 220 when maxWidth is 240 or more.
        // Only its own height is added below, since the content height already holds the padding
        // above the row and below the panel.
        const QSize panel = KIMUIKitMessageReactionShowPanel::sizeFor(
            message, std::min(maxWidth, kMaxWidth) - 2 * kPadding, context);
        size.setWidth(std::max(size.width(), panel.width() + 2 * kPadding));
        size.setHeight(size.height() + panel.height());
    }
    return size;
}

void KIMUIKitSoundElem::paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
                              const KIMUIKitElementContext& context) {
    const SoundContent sound = stateElement(message);
    const bool playing = isPlaying(message, context);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 16, 16);
    painter->fillPath(path, KIMUIKitElementStyle::bubbleFor(context.theme, context.isSelf,
                                                            context.isHighlighted));
    const QColor textColor = context.theme.chatMessageItemTextColor.value_or(Qt::black);
    const QFontMetrics fm(durationFont());
    const QString text = durationText(sound.duration, context.isSelf);
    const int rowHeight = std::max(fm.height(), kMarkSize);
    const int rowTop = rect.top() + kPadding;
    const int length = soundLength(sound.duration);
    painter->setFont(durationFont());
    painter->setPen(textColor);
    if (context.isSelf) {
        // The empty stretch, the duration, then the mark at the end.
        int x = rect.right() + 1 - kPadding - kMarkSize;
        paintSpeaker(painter,
                     QRectF(x, rowTop + (rowHeight - kMarkSize) / 2.0, kMarkSize, kMarkSize), true,
                     playing, textColor);
        const int textWidth = fm.horizontalAdvance(text);
        x -= textWidth;
        painter->drawText(QRect(x, rowTop, textWidth, rowHeight), Qt::AlignVCenter, text);
    } else {
        int x = rect.left() + kPadding;
        paintSpeaker(painter,
                     QRectF(x, rowTop + (rowHeight - kMarkSize) / 2.0, kMarkSize, kMarkSize), false,
                     playing, textColor);
        x += kMarkSize;
        painter->drawText(QRect(x, rowTop, fm.horizontalAdvance(text), rowHeight), Qt::AlignVCenter,
                          text);
    }
    Q_UNUSED(length);
    painter->restore();
    if (context.showReactions) {
        // This origin and width must match those in hitTest, or taps would land on the wrong
        // reaction.
        KIMUIKitMessageReactionShowPanel::paint(painter,
                                                QPointF(rect.left() + kPadding, rowTop + rowHeight),
                                                message, rect.width() - 2 * kPadding, context);
    }
}

QString KIMUIKitSoundElem::hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                                   const KIMUIKitElementContext& context) {
    if (!rect.contains(pos)) return QString();
    if (context.showReactions) {
        const QFontMetrics fm(durationFont());
        const int rowBottom = rect.top() + kPadding + std::max(fm.height(), kMarkSize);
        // Reactions are asked first because the whole bubble otherwise answers "sound".
        const QString part = KIMUIKitMessageReactionShowPanel::hitTest(
            message, QPointF(rect.left() + kPadding, rowBottom), rect.width() - 2 * kPadding, pos,
            context);
        if (!part.isEmpty()) return part;
    }
    return QStringLiteral("sound");
}

void KIMUIKitSoundElem::onClick(const ChatMessage& message, const QString& part, QWidget* host,
                                const KIMUIKitElementContext& context) {
    if (part.startsWith(QLatin1String("reaction"))) {
        KIMUIKitMessageReactionShowPanel::onClick(message, part, host, context);
        return;
    }
    if (part == QLatin1String("sound")) playSound(message, context);
}

void KIMUIKitSoundElem::playSound(const ChatMessage& message,
                                  const KIMUIKitElementContext& context) {
    m_lastModel = context.model;
    // The set covers callers that still pass a copy of the message from before the mark was
    // stored, so a second tap does not store it again.
    if (message.localCustomInt != 1 && !m_markedPlayed.contains(message.msgID)) {
        // Marked once; the stored message then loses its unplayed dot.
        m_markedPlayed.insert(message.msgID);
        if (auto* store = serviceLocator.get<KUIChatGlobalModel>(); store && context.model)
            store->setLocalCustomInt(message.msgID, context.model->conversationID());
    }
    if (isPlaying(message, context)) {
        SoundPlayer::stop();
        if (context.model) context.model->setCurrentPlayedMsgId(QString());
    } else {
        // Uses stateElement rather than message.soundElem so that an address fetched after the
        // message arrived can be played. Without a playable source the player and the current id
        // stay as they were.
        const auto source = KIMUIKitMediaFiles::playableSoundSource(stateElement(message));
        if (source) {
            SoundPlayer::play(*source);
            if (context.model) {
                context.model->setCurrentPlayedMsgId(message.msgID);
                // Leaving the chat (its view model goes) stops the voice.
                connect(context.model, &QObject::destroyed, this, &KIMUIKitSoundElem::onChatGone,
                        Qt::UniqueConnection);
            }
        }
    }
    repaint(message);
}

// A named member rather than a lambda, because Qt::UniqueConnection cannot recognise repeated
// lambdas and each play would add another connection. The model is already being destroyed here,
// so its played id must not be touched.
void KIMUIKitSoundElem::onChatGone() {
    SoundPlayer::stop();
}

void KIMUIKitSoundElem::stopIfPlaying(const KIMUIKitElementContext& context) {
    // An empty id means that none of this chat's voices plays, so the shared player is left alone.
    if (!context.model || context.model->currentPlayedMsgId().isEmpty()) return;
    SoundPlayer::stop();
    context.model->setCurrentPlayedMsgId(QString());
}

void KIMUIKitSoundElem::onShown(const ChatMessage& message, const KIMUIKitElementContext&) {
    const QString key = messageKey(message);
    // The key is recorded before the fetch starts and is never removed, so showing the row again,
    // even while the fetch is still running, does not start another.
    if (m_started.contains(key)) return;
    m_started.insert(key);
    downloadMessageDetailAndSave(message);
}

// The message is taken by value because the coroutine can outlive the caller's reference while it
// waits for the address.
QCoro::Task<> KIMUIKitSoundElem::downloadMessageDetailAndSave(ChatMessage message) {
    if (message.msgID.isEmpty()) co_return;
    auto* service = serviceLocator.get<MessageService>();
    if (service == nullptr) co_return;
    const QPointer<KIMUIKitSoundElem> self(this);
    const SoundContent current = message.soundElem.value_or(SoundContent{});
    if (current.url.isEmpty()) {
        // GCC 12: named locals before co_await (see README, Contributing)
        const QString msgID = message.msgID;
        const auto online = co_await service->getMessageOnlineUrl(msgID);
        // The renderer may have been deleted during the wait; m_states and repaint may be used
        // only after this check.
        if (!self) co_return;
        if (online.data && online.data->soundElem) {
            // Kept here before the store is tried, so stateElement finds the address even when
            // storeOnlineSound returns false; in that case the row is repainted from here.
            m_states.insert(messageKey(message), *online.data->soundElem);
            if (!KIMUIKitMessageLocalData::storeOnlineSound(message, *online.data->soundElem))
                repaint(message);
        }
    }
    // Runs whether or not an address had to be fetched, and is skipped only when the message
    // already names a local file.
    if (current.localUrl.value_or(QString()).isEmpty())
        service->downloadMessage(0, false, message.msgID);
}
