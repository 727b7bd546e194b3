#pragma once

#include "kim_uikit_element_painter.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

// A voice message: a rounded bubble with the speaker mark and the duration, growing with the
// duration. A tap plays it through the kit's one player (or stops it when it is the one playing)
// and marks it played; the open chat remembers which message plays. Only http/https addresses
// and the chat client's own files are played.
class KIMUIKitSoundElem : public QObject, public KIMUIKitElementPainter {
    Q_OBJECT
public:
    static constexpr int kPadding = 10;
    static constexpr int kMaxWidth = 240;
    static constexpr int kMarkSize = 16;

    explicit KIMUIKitSoundElem(QObject* parent = nullptr);
    ~KIMUIKitSoundElem() override;

    // 32 up to 2 s, 8 d + 16 up to 10 s, 96 + 16 (d - 10) above, never more than 160.
    static int soundLength(std::optional<int> duration);
    // The text beside the mark: "''7 " for own messages, " 7''" for others'.
    static QString durationText(std::optional<int> duration, bool isSelf);

    QSize sizeFor(const ChatMessage& message, int maxWidth,
                  const KIMUIKitElementContext& context) override;
    void paint(QPainter* painter, const QRect& rect, const ChatMessage& message,
               const KIMUIKitElementContext& context) override;
    QString hitTest(const ChatMessage& message, const QRect& rect, const QPoint& pos,
                    const KIMUIKitElementContext& context) override;
    void onClick(const ChatMessage& message, const QString& part, QWidget* host,
                 const KIMUIKitElementContext& context) override;
    void onShown(const ChatMessage& message, const KIMUIKitElementContext& context) override;

    // The tap: marks the message played once, then stops it when it plays, else plays it.
    void playSound(const ChatMessage& message, const KIMUIKitElementContext& context);
    static bool isPlaying(const ChatMessage& message, const KIMUIKitElementContext& context);
    SoundContent stateElement(const ChatMessage& message) const;
    // Leaving the chat: stops the player when one of this chat's voices plays.
    void stopIfPlaying(const KIMUIKitElementContext& context);

private:
    void onChatGone();
    QSize contentSize(const ChatMessage& message, const KIMUIKitElementContext& context) const;
    QCoro::Task<> downloadMessageDetailAndSave(ChatMessage message);

    QHash<QString, SoundContent> m_states;
    QSet<QString> m_started;
    QSet<QString> m_markedPlayed;
    QPointer<KUIChatSeparateViewModel> m_lastModel;
};
