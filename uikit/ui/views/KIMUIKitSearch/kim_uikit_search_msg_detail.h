#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/chat_message.h"
#include "records/conversation_records.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class Avatar;
class KIMUIKitSearchInput;
class KIMUIKitSearchResultModel;
class KIMUIKitSearchResultView;
class KUISearchViewModel;
class QLabel;
class QLineEdit;

// The search inside one conversation: a search field and the matching messages, 30 at a time,
// each with its sender and a one-line summary; a tap hands the message to the caller, which opens
// the conversation at it. While nothing is typed, the messages the caller gave are shown.
class KIMUIKitSearchMsgDetail : public KIMUIKitState {
    Q_OBJECT
public:
    static inline const QString kMoreText = QStringLiteral("更多聊天记录");

    struct Options {
        ChatConversation conversation;
        QString keyword;
        std::optional<QList<ChatMessage>> initMsgList;
        std::function<void(const ChatConversation&, const ChatMessage&)> onTapConversation;
        bool autoFocus = false;
    };

    explicit KIMUIKitSearchMsgDetail(Options options, QWidget* parent = nullptr);
    ~KIMUIKitSearchMsgDetail() override;

    // (revoked, by an administrator): status 6, else the "isRevoke" and "revokeByAdmin" marks of
    // the cloud custom data; data that is no JSON object, or a mark that is no bool, counts as
    // not revoked.
    static std::pair<bool, bool> isRevokeMessage(const ChatMessage& message);
    // The one-line summary of a message row.
    static QString getMsgElem(const ChatMessage& message);

    // Starts a search with `text` (the kept keyword when none); a new search starts at page 0
    // and keeps the text as the keyword. Each call moves on by one page.
    void updateMsgResult(const std::optional<QString>& text, bool isNewSearch);

    const QString& keyword() const { return m_keyword; }
    int pageIndex() const { return m_pageIndex; }
    // The messages the list shows now.
    const QList<ChatMessage>& shownMessages() const { return m_shown; }
    QLineEdit* searchField() const { return m_field; }
    KIMUIKitSearchResultModel* resultModel() const { return m_rows; }
    KIMUIKitSearchResultView* resultView() const { return m_list; }

Q_SIGNALS:
    // "取消" of the phone's search field: the page holding this view should close.
    void popRequested();

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();
    void tapMessage(const ChatMessage& message);
    void unfocus();
    QString titleOf(const ChatMessage& message) const;

    Options m_options;
    QString m_keyword;
    int m_pageIndex = 0;
    QPointer<KUISearchViewModel> m_model;
    QList<ChatMessage> m_shown;
    bool m_desktop;
    QWidget* m_header = nullptr;
    Avatar* m_headerAvatar = nullptr;
    QLabel* m_headerName = nullptr;
    QLineEdit* m_field = nullptr;
    KIMUIKitSearchInput* m_input;
    KIMUIKitSearchResultModel* m_rows;
    KIMUIKitSearchResultView* m_list;
};
