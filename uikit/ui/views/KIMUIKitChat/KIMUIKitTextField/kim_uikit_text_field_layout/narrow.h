#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "theme/kui_theme.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>

class ClockTimer;
class KIMUIKitInputTextField;
class KIMUIKitStickerPanel;
class MorePanel;
class QLabel;
class QToolButton;
class QVariantAnimation;
class SendSoundMessage;

// The colours of the phone input: a dark theme (its app bar text is white) gives every part dark
// backgrounds with light texts and icons.
struct KIMUIKitNarrowColours {
    QColor layoutBackground;
    QColor fieldBackground;
    QColor text;
    QColor hint;
    QColor icon;
    QColor replyBackground;
    QColor replyText;
    QColor panelBackground;  // the emoji panel
};

// The input box on phones: the reply preview, one row with the field (or the hold-to-talk
// button), the emoji and more buttons, and an animated area below for the emoji panel, the more
// panel or the on-screen keyboard.
class KIMUIKitTextFieldLayoutNarrow : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr qint64 kChangeDebounceMs = 80;
    static constexpr int kBottomAnimationMs = 340;

    explicit KIMUIKitTextFieldLayoutNarrow(KIMUIKitInputTextField* box);

    void refresh();
    bool isMuted() const;
    bool showMorePanel() const { return m_showMorePanel; }
    bool showEmojiPanel() const { return m_showEmojiPanel; }
    bool voiceMode() const { return m_voiceMode; }
    void setVoiceMode(bool on);
    void openEmojiPanel();
    void openMore();
    void hideAllPanel();
    int targetBottomHeight() const;
    bool showKeyboard() const { return m_showKeyboard; }
    // What the platform reports of the on-screen keyboard: whether it is up and how much of the
    // window's bottom it covers. The area below the row follows it, and a real keyboard height
    // is remembered (after 1 s without change) so panels open at the keyboard's height.
    void onKeyboardChanged(bool visible, double inset);
    static constexpr qint64 kKeyboardHeightSaveMs = 1000;
    static constexpr int kReplyMaxLines = 3;

    // The bottom area's height: k the stored keyboard height (0 when none), b the keyboard's
    // inset, p the safe-area padding, H the screen height.
    static bool isDarkTheme(const KUITheme& theme);
    static KIMUIKitNarrowColours coloursFor(const KUITheme& theme, bool muted);

    static int bottomHeight(bool showKeyboard, bool panelOpen, int textLength, double k, double b,
                            double p, double H);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Taps that no control takes stop here: they never reach the message list behind.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onTextChanged();
    void onDebounced();
    void updateBottom();
    void animateBottomTo(int height);

    QPointer<KIMUIKitInputTextField> m_box;
    QWidget* m_replyBar = nullptr;
    QLabel* m_replyText = nullptr;
    QString m_replyFullText;
    QToolButton* m_replyClear = nullptr;
    QToolButton* m_emojiButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    QWidget* m_bottom = nullptr;
    QPointer<KIMUIKitStickerPanel> m_emojiPanel;
    QPointer<MorePanel> m_morePanel;
    QPointer<SendSoundMessage> m_voiceButton;
    ClockTimer* m_debounce = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_showMorePanel = false;
    bool m_showMoreButton = true;
    bool m_voiceMode = false;
    bool m_showEmojiPanel = false;
    bool m_showKeyboard = false;
    double m_keyboardInset = 0;
    std::function<void(double)> m_keyboardHeightSaver;
};
