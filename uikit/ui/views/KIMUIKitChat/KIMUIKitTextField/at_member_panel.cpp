#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_panel.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/at_member_list_model.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// One row: a 24 px avatar and the name; owners and administrators in the primary colour.
class AtMemberDelegate : public QStyledItemDelegate {
public:
    AtMemberDelegate(ListAvatarPainter* avatars, std::function<KUITheme()> theme, QObject* parent)
        : QStyledItemDelegate(parent), m_avatars(avatars), m_theme(std::move(theme)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const KUITheme theme = m_theme();
        painter->save();
        const bool active = index.data(AtMemberListModel::ActiveRole).toBool();
        const QColor bg = active ? theme.weakBackgroundColor.value_or(QColor(0xED, 0xED, 0xED))
                                 : theme.wideBackgroundColor.value_or(Qt::white);
        painter->fillRect(option.rect, bg);
        const QRectF avatar(option.rect.left() + 8, option.rect.center().y() - 12, 24, 24);
        m_avatars->paint(*painter, avatar, index.data(AtMemberListModel::FaceUrlRole).toString(), 1,
                         std::nullopt, theme);
        const int role = index.data(AtMemberListModel::RoleRole).toInt();
        QFont font = option.font;
        font.setPixelSize(14);
        font.setWeight(role == 300 || role == 400 ? QFont::Medium : QFont::Normal);
        painter->setFont(font);
        painter->setPen(role == 300 || role == 400
                            ? theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF))
                            : theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44)));
        const QRect text = option.rect.adjusted(40, 0, -8, 0);
        const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {AtMemberPanel::kMaxSide, AtMemberPanel::kRowHeight};
    }

private:
    ListAvatarPainter* m_avatars;
    std::function<KUITheme()> m_theme;
};

}  // namespace

AtMemberPanel::AtMemberPanel(KUIChatSeparateViewModel* model,
                             std::function<void(const GroupMemberInfo&)> onPick, QWidget* parent)
    : KIMUIKitState(parent), m_model(model), m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("atMemberPanel"));
    m_listModel = new AtMemberListModel(this);
    m_avatars = new ListAvatarPainter(this);
    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("atMemberList"));
    m_view->setModel(m_listModel);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setItemDelegate(new AtMemberDelegate(
        m_avatars, [this] { return currentTheme(); }, this));
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_view->viewport(),
            qOverload<>(&QWidget::update));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 4, 1, 4);
    layout->addWidget(m_view);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!m_model || !index.isValid()) return;
        const QList<GroupMemberInfo> list = m_model->showAtMemberList();
        if (index.row() >= list.size()) return;
        m_model->setActiveAtIndex(index.row());
        if (m_onPick) m_onPick(list.at(index.row()));
    });
    if (m_model) {
        connect(m_model, &KUIChatSeparateViewModel::changed, this, &AtMemberPanel::refresh);
    }
    refresh();
}

void AtMemberPanel::refresh() {
    if (!m_model) return;
    const QList<GroupMemberInfo>& list = m_model->showAtMemberList();
    if (list != m_listModel->members()) m_listModel->setMembers(list);
    m_listModel->setActiveIndex(m_model->activeAtIndex());
    const int rows = static_cast<int>(list.size());
    setFixedSize(kMaxSide, std::min(kMaxSide, rows * kRowHeight + 8));
    if (list.isEmpty()) hide();
}

void AtMemberPanel::scrollToIndex(int index) {
    if (index < 0 || index >= m_listModel->rowCount()) return;
    m_view->scrollTo(m_listModel->index(index), QAbstractItemView::PositionAtCenter);
}

void AtMemberPanel::kuiBuild(const KUIKitBuildValue&) {
    update();
}

void AtMemberPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(path, Qt::white);
    painter.setPen(QColor(0xDD, 0xDD, 0xDD));
    painter.drawPath(path);
}
