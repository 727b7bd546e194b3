#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QPointer>

#include <functional>

class AtMemberListModel;
class KUIChatSeparateViewModel;
class ListAvatarPainter;
class QListView;

// The desktop @ list: a small floating list of the members the input box offers (the view
// model's showAtMemberList), the active row highlighted, a click reporting the member.
class AtMemberPanel : public KIMUIKitState {
    Q_OBJECT
public:
    static constexpr int kMaxSide = 170;
    static constexpr int kRowHeight = 36;

    AtMemberPanel(KUIChatSeparateViewModel* model,
                  std::function<void(const GroupMemberInfo&)> onPick, QWidget* parent = nullptr);

    // Reads the offered list and the highlight again; hidden while the list is empty.
    void refresh();
    void scrollToIndex(int index);
    QListView* listView() const { return m_view; }
    AtMemberListModel* listModel() const { return m_listModel; }

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<KUIChatSeparateViewModel> m_model;
    std::function<void(const GroupMemberInfo&)> m_onPick;
    AtMemberListModel* m_listModel = nullptr;
    QListView* m_view = nullptr;
    ListAvatarPainter* m_avatars = nullptr;
};
