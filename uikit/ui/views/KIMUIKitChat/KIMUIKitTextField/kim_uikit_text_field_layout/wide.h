#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/conversation_records.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class ClockTimer;
class KIMUIKitInputTextField;
class QHBoxLayout;
class QLabel;
class QMimeData;
class QPushButton;
class QToolButton;
class QWidget;

// The input box on the desktop: a card with the reply preview, the tool icons and the send
// button, and the multi-line field. Enter sends, Shift+Enter and Alt+Enter break the line,
// Ctrl+V pastes (a picture after a confirmation, else text).
class KIMUIKitTextFieldLayoutWide : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr qint64 kChangeDebounceMs = 80;
    static constexpr int kIconSize = 22;
    static constexpr int kMinFieldHeight = 80;
    static constexpr int kMaxFieldHeight = 150;
    static constexpr int kLineHeightPercent = 140;
    // The history search opens with at most this many of the newest stored messages.
    static constexpr int kHistoryInitialMessages = 100;
    static constexpr int kClipboardReads = 5;
    static constexpr qint64 kClipboardRetryMs = 50;
    static inline const QString kHint = QStringLiteral("发送消息... (Enter 发送)");
    static inline const QString kAllMutedHint = QStringLiteral("全员禁言中");
    static inline const QString kSelfMutedHint = QStringLiteral("您被禁言");
    static inline const QString kMediaErrorNotice = QStringLiteral("视频文件异常");

    explicit KIMUIKitTextFieldLayoutWide(KIMUIKitInputTextField* box);
    ~KIMUIKitTextFieldLayoutWide() override;

    // Reads the view model again: reply preview, disabled state, hint.
    void refresh();
    bool isDisabled() const;
    const QList<DesktopControlBarItem>& defaultControlBarItems() const { return m_defaultItems; }
    // Default items followed by the chat's extra ones.
    QList<DesktopControlBarItem> controlBarItems() const;
    QWidget* overlay() const { return m_overlay; }

    // The tool icons' actions.
    void openStickerPanel(std::optional<QPoint> offset);
    QCoro::Task<> sendFile();
    QCoro::Task<> sendMediaMessage(bool video);
    QCoro::Task<> sendScreenShot();
    QCoro::Task<> sendImageWithConfirmation(QString path);
    void showHistory();
    // Ctrl+V (the clipboard) or a paste/drop handed to the field.
    QCoro::Task<> handlePasteLogic(std::optional<QByteArray> png, std::optional<QString> text,
                                   bool retryClipboard);
    void pasteFromMime(const QMimeData* mime, bool fromClipboard);

    // Where pasted pictures go, and a new file name there.
    static QString pastedImageFolder();
    static QString newPastedImagePath();
    // The confirmation's size for a picture `h` pixels high.
    static int confirmationHeightFor(double h);
    static int confirmationPictureHeightFor(double h);
    // The reply preview's room for the sender's name and for the quoted text, each cut on its
    // own: what fits stays whole; otherwise the name keeps at least half of `available` (less
    // when it is shorter) and the quote takes the rest.
    static std::pair<int, int> replyPreviewWidths(int available, int nameWidth, int abstractWidth);
    static constexpr int kReplyTextPixels = 14;

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutReplyPreview();
    bool handleFocusNodeKey(QKeyEvent* event);
    void onTextChanged();
    void onDebounced();
    void onCommand();
    void rebuildControlBar();
    void addGreyOverlay();
    void removeOverlay();
    QString confirmationTitle() const;
    ChatConversation historyConversation() const;

    QPointer<KIMUIKitInputTextField> m_box;
    QWidget* m_card = nullptr;
    QWidget* m_replyBar = nullptr;
    QLabel* m_replyPrefix = nullptr;
    QLabel* m_replyName = nullptr;
    QLabel* m_replySeparator = nullptr;
    QLabel* m_replyAbstract = nullptr;
    QString m_replyNameFull;
    QString m_replyAbstractFull;
    QToolButton* m_replyCancel = nullptr;
    QHBoxLayout* m_barLayout = nullptr;
    QList<QToolButton*> m_barButtons;
    QPushButton* m_send = nullptr;
    ClockTimer* m_debounce = nullptr;
    QString m_pendingText;
    QList<DesktopControlBarItem> m_defaultItems;
    QPointer<QWidget> m_overlay;
    bool m_overlayIsPanel = false;
};
