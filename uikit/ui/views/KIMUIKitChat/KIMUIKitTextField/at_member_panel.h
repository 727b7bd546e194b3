#pragma once

#include "base_widgets/kim_uikit_state.h"
#include "records/group_records.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class AtMemberListModel;
class InkResponse;
class KUIChatSeparateViewModel;
class ListAvatarPainter;
class QListView;
class QVariantAnimation;

// The colours of the @ list's rows: each row's fill (the highlighted row's or the others') and
// its hover shade fade to a new colour over 200 ms instead of jumping.
class AtMemberRowColours : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;

    using QObject::QObject;

    // A new list (or theme): `rows` rows showing their colours at once, without a fade.
    void reset(int rows, const std::function<QColor(int)>& fill,
               const std::function<QColor(int)>& hover);
    // The colours a row goes to; a change fades from the colour shown now.
    void setTarget(int row, const QColor& fill, const QColor& hover);

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    QColor fill(int row) const;
    QColor hover(int row) const;
    // The row's last fade of each colour (its start and end colours); null before its first.
    QVariantAnimation* fillFade(int row) const;
    QVariantAnimation* hoverFade(int row) const;

Q_SIGNALS:
    void changed();

private:
    struct Row {
        QColor fill;
        QColor hover;
        QVariantAnimation* fillFade = nullptr;
        QVariantAnimation* hoverFade = nullptr;
    };
    // Shown now: the running fade's colour, else the target.
    static QColor shown(const QColor& target, const QVariantAnimation* fade);
    void fadeTo(QVariantAnimation*& fade, QColor& target, const QColor& to);

    std::vector<Row> m_rows;
};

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
    AtMemberRowColours* rowColours() const { return m_colours; }
    // The row under the pointer, -1 for none.
    int hoveredRow() const { return m_hovered; }
    // The row a press began on (its ink splash spreading from the press), -1 for none; the ink
    // stays while it fades out after the release.
    int pressedRow() const { return m_pressedRow; }
    InkResponse* pressInk() const { return m_pressInk; }

    // The panel's own colour (its frame around the rows): the theme's wide background, white
    // when unset; the rows that are not highlighted have the same.
    static QColor panelColour(const KUITheme& theme);
    static QColor activeRowColour(const KUITheme& theme);
    // The hover shade over a row: a 4 % black veil, a white one on a dark panel.
    static QColor hoverColour(const KUITheme& theme);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHoveredRow(int row);
    void pressRow(int row, QPoint pos);
    void releaseRow();
    // Aims every row at its colours; `fade` false shows them at once.
    void updateRowColours(bool fade);

    QPointer<KUIChatSeparateViewModel> m_model;
    std::function<void(const GroupMemberInfo&)> m_onPick;
    AtMemberListModel* m_listModel = nullptr;
    QListView* m_view = nullptr;
    ListAvatarPainter* m_avatars = nullptr;
    AtMemberRowColours* m_colours = nullptr;
    int m_hovered = -1;
    // The ink of the row last pressed; its row is -1 once the list changed under it.
    InkResponse* m_pressInk = nullptr;
    int m_pressedRow = -1;
};
