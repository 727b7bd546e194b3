#include "src/contact/group_list.h"

#include "src/contact/neighbour_page_routing.h"
#include "src/widgets/app_style.h"
#include "src/widgets/page_app_bar.h"
#include "ui/views/KIMUIKitGroup/kim_uikit_group.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

GroupList::GroupList(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_avatars(new ListAvatarPainter(this)) {
    QVBoxLayout* layout = NeighbourPageRouting::cardPage(this, QStringLiteral("groupListPage"));
    // Only a pushed list needs a bar; in the desktop home it is one tab of the contacts pane.
    m_bar = NeighbourPageRouting::pageBar(this, kTitle);
    m_bar->setVisible(false);
    layout->addWidget(m_bar);

    KIMUIKitGroupOptions groupOptions;
    groupOptions.emptyBuilder = []() {
        auto* empty = new QLabel(kEmptyText);
        empty->setObjectName(QStringLiteral("groupListEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppStyle::css(AppStyle::weakText())));
        return empty;
    };
    groupOptions.itemBuilder.height = kRowHeight;
    const KUITheme theme = AppStyle::theme();
    const QFont nameFont = AppStyle::font(14);
    ListAvatarPainter* avatars = m_avatars;
    groupOptions.itemBuilder.paint = [avatars, theme, nameFont](
                                         QPainter& painter, const QRect& rect,
                                         const GroupInfo& group, const QStyleOptionViewItem&) {
        const QRectF avatar(rect.left() + 16, rect.top() + (rect.height() - 36) / 2.0, 36, 36);
        avatars->paint(painter, avatar, group.faceUrl.value_or(QString()), 2, std::nullopt, theme);
        painter.setFont(nameFont);
        painter.setPen(AppStyle::text());
        const QRect textRect = rect.adjusted(16 + 36 + 12, 0, -16, 0);
        const QString name = KIMUIKitGroup::sortName(group);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
    };
    m_groups = new KIMUIKitGroup(std::move(groupOptions), this);
    layout->addWidget(m_groups, 1);
    connect(m_avatars, &ListAvatarPainter::pictureArrived, this, [this]() {
        if (m_groups->listContainer()) m_groups->listContainer()->view()->viewport()->update();
    });
    if (AZListViewContainer* container = m_groups->listContainer()) {
        connect(container, &AZListViewContainer::itemClicked, this, [this](int index, QPoint) {
            const auto& entries = m_groups->entries();
            if (index < 0 || index >= entries.size()) return;
            if (const GroupInfo* group = entries.at(index).groupInfo()) tapGroup(*group);
        });
    }
}

void GroupList::showEvent(QShowEvent* event) {
    m_bar->setVisible(NeighbourPageRouting::isPushedPage(this));
    QWidget::showEvent(event);
}

void GroupList::tapGroup(const GroupInfo& group) {
    const ChatConversation conversation = NeighbourPageRouting::groupConversation(group);
    if (m_options.onTap) {
        m_options.onTap(group, conversation);
        return;
    }
    NeighbourPageRouting::openChat(this, conversation);
}
