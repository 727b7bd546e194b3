#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/conversation_records.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class AZListViewContainer;
class KUIConversationViewModel;
class ListAvatarPainter;

// The recent conversations to forward to: the conversations the conversation model has loaded,
// newest first, with round check boxes in multi-select; headed "最近联系人" on narrow screens.
class RecentForwardList : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kDesktopRowHeight = 50;
    static constexpr int kPhoneRowHeight = 60;
    static inline const QString kHeaderText = QStringLiteral("最近联系人");

    RecentForwardList(bool isMultiSelect,
                      std::function<void(const QList<ChatConversation>&)> onChanged,
                      QWidget* parent = nullptr);
    ~RecentForwardList() override;

    bool isMultiSelect() const { return m_isMultiSelect; }
    // Switches the rows' check boxes; leaving multi-select empties the selection.
    void setMultiSelect(bool isMultiSelect);
    const QList<ChatConversation>& selection() const { return m_selection; }
    AZListViewContainer* listContainer() const { return m_container; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    class RowPainter;

    // Takes the loaded conversations again (on every change of the conversation model).
    void rebuild();
    void onItemClicked(int index);
    bool isSelected(const QString& conversationID) const;
    bool isDesktop() const;

    bool m_isMultiSelect;
    std::function<void(const QList<ChatConversation>&)> m_onChanged;
    QPointer<KUIConversationViewModel> m_conversations;
    QList<ChatConversation> m_selection;
    KUITheme m_theme;
    std::unique_ptr<RowPainter> m_rowPainter;
    ListAvatarPainter* m_avatars;
    AZListViewContainer* m_container;
};
