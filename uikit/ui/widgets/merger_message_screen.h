#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/chat_message.h"
#include "ui/views/KIMUIKitChat/kim_uikit_chat_config.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class KIMUIKitMessageElementRenderer;
class KUIChatSeparateViewModel;
class MergerMessageScreenElement;
class KUIKitPageTitleBar;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class StaggeredDotsWave;

// The messages inside one merged-forward record, titled "聊天记录": downloaded once, then listed
// in the order the chat client gives them as rows of avatar, name and the message drawn by the
// chat's element views (or the application's builders). While the download runs a loading wave
// shows; a failed download and a record without messages show so instead of loading forever.
class MergerMessageScreen : public KIMUIKitState {
    Q_OBJECT
public:
    enum class LoadState { loading, loaded, empty, failed };

    static inline const QString kTitle = QStringLiteral("聊天记录");
    static inline const QString kLoadingText = QStringLiteral("消息列表加载中");
    static inline const QString kFailedText = QStringLiteral("消息列表加载失败");
    static inline const QString kEmptyText = QStringLiteral("暂无聊天记录");
    // Rows are made as the list scrolls, this many at a time.
    static constexpr int kRowBatch = 20;

    MergerMessageScreen(KUIChatSeparateViewModel* chatModel, const QString& msgID,
                        std::optional<MessageItemBuilder> messageItemBuilder = std::nullopt,
                        QWidget* parent = nullptr);
    ~MergerMessageScreen() override;

    // Opens a record: on the desktop in a popup titled "聊天记录" of 70 % of the window, and
    // nullptr is returned; otherwise the page is returned for the caller to push. A record opened
    // from inside an open record's popup takes that popup's place (one dialog at a time).
    static MergerMessageScreen* open(QWidget* context, KUIChatSeparateViewModel* chatModel,
                                     const QString& msgID,
                                     std::optional<MessageItemBuilder> messageItemBuilder);

    using PageBuilder = std::function<MergerMessageScreen*()>;
    // Builds a record's page with `build` and shows it on the page stack of `context`'s window,
    // closing it with its back control; false when there is no page stack there (nothing is
    // built then).
    static bool pushPage(QWidget* context, const PageBuilder& build);

    LoadState loadState() const { return m_loadState; }
    const QList<ChatMessage>& messageList() const { return m_messageList; }
    const QString& msgID() const { return m_msgID; }
    // Rows made so far.
    int builtRowCount() const { return m_builtRows; }

    // A text message whose cloud custom data holds a readable "messageReply" object.
    static bool isReplyMessage(const ChatMessage& message);
    // The widest a message's content may be: the window's width less 150.
    int getMaxWidth() const;

Q_SIGNALS:
    // A nested record to show as a page of its own (phones).
    void pushRequested(QWidget* page);
    // The page's back control (phones).
    void popRequested();
    void loadFinished();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QCoro::Task<> initMessageList();
    void showState(LoadState state);
    // Makes the next batch of rows while the end of the list is near.
    void buildMoreRows();
    QWidget* itemBuilder(const ChatMessage& message);
    QWidget* getMsgItem(const ChatMessage& message);
    // The message drawn by the chat's renderer of its kind.
    // The message drawn by `renderer`, else the chat's renderer of its kind.
    MergerMessageScreenElement* elementView(const ChatMessage& message,
                                            std::function<void()> onTap = {},
                                            KIMUIKitMessageElementRenderer* renderer = nullptr);
    void openNested(const QString& msgID);
    bool isDesktop() const;

    QPointer<KUIChatSeparateViewModel> m_chatModel;
    QString m_msgID;
    std::optional<MessageItemBuilder> m_messageItemBuilder;
    KUITheme m_theme;
    QList<ChatMessage> m_messageList;
    LoadState m_loadState = LoadState::loading;
    int m_builtRows = 0;

    KUIKitPageTitleBar* m_titleBar = nullptr;
    QStackedWidget* m_stack = nullptr;
    StaggeredDotsWave* m_wave = nullptr;
    QLabel* m_loadingText = nullptr;
    QLabel* m_stateText = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
};
