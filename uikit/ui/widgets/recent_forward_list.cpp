/*
 * Lists the loaded conversations, newest first, and reports taps through m_onChanged. rebuild()
 * copies the conversations from the view model, sorts them and hands them to the container; it
 * runs at construction, on the model's changed signal and when multi-select is switched.
 * RowPainter reads the theme, selection and avatars from the list each time it paints, so a change
 * to those needs only a viewport update. A tap goes through onItemClicked(), which either reports
 * that one conversation or toggles it in m_selection.
 */
#include "ui/widgets/recent_forward_list.h"

#include "business_logic/kui_conversation_view_model.h"
#include "data_services/service_locator.h"
#include "records/chat_enums.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/az_list_model.h"
#include "ui/widgets/az_list_view_container.h"
#include "ui/widgets/check_box_button.h"
#include "ui/widgets/list_avatar_painter.h"

#include <QListView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIndentRecentForwardList = 16;
constexpr int kGapRecentForwardList = 12;
constexpr QRgb kNameLine = 0xFFDBDBDB;

}  // namespace

// Draws the rows straight from the owner's private members. The owner holds the painter in a
// unique_ptr, so the plain back pointer stays valid for the painter's lifetime.
class RecentForwardList::RowPainter : public AZListItemPainter {
public:
    explicit RowPainter(RecentForwardList* owner) : m_owner(owner) {}

    int itemHeight(const ISuspensionBeanImpl&, int) const override {
        // Asked of the owner on each call, so the height follows the current form factor and is
        // not fixed at construction.
        return m_owner->isDesktop() ? kDesktopRowHeight : kPhoneRowHeight;
    }

    void paintItem(QPainter* painter, const QRect& rect, const ISuspensionBeanImpl& entry,
                   int index, const QStyleOptionViewItem&) const override {
        const ChatConversation* conversation = entry.conversation();
        // An entry that carries no conversation leaves its row blank.
        if (!conversation) return;
        const bool desktop = m_owner->isDesktop();
        // The toolkit's ink: hover and press shades fading over 200 ms, a splash from the press.
        if (m_owner->m_container) m_owner->m_container->paintInk(painter, rect, index);
        // x runs from left to right and each part moves it past itself and a gap. Without check
        // boxes, in a row starting at 0, the avatar sits at 16 and the name at 16 + 40 + 12 = 68
        // on phones, or 16 + 30 + 12 = 58 on the desktop.
        int x = rect.left() + kIndentRecentForwardList;
        const int centerY = rect.center().y();
        if (m_owner->m_isMultiSelect) {
            CheckBoxButton::paint(painter,
                                  QRectF(x, centerY - CheckBoxButton::kSide / 2.0,
                                         CheckBoxButton::kSide, CheckBoxButton::kSide),
                                  m_owner->isSelected(conversation->conversationID), false,
                                  m_owner->m_theme);
            x += CheckBoxButton::kSide + kGapRecentForwardList;
        }
        const int side = desktop ? 30 : 40;
        // Every conversation type other than kC2C is drawn as type 2.
        const int type = conversation->type == int(ConversationType::kC2C) ? 1 : 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        m_owner->m_avatars->paint(*painter, QRectF(x, centerY - side / 2.0, side, side),
                                  conversation->faceUrl, type, std::nullopt, m_owner->m_theme);
        // Takes the antialiasing hint back off before the text and the line are drawn.
        painter->restore();
        x += side + kGapRecentForwardList;

        QFont font = painter->font();
        font.setPixelSize(KUITextScale::pixels(desktop ? 16 : 18));
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(KUIColors::kTitleInk));
        // Keeps the same inset at the right: with x = 68 and rect.right() = 359 the name gets 275
        // px and is elided beyond that. In a very narrow row the width stops at 0.
        const QRect nameRect(x, rect.top(), qMax(0, rect.right() - kIndentRecentForwardList - x),
                             rect.height());
        painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(conversation->showName, Qt::ElideRight,
                                                            nameRect.width()));
        if (!desktop) {
            // bottom() and right() name the last pixel inside a QRect, so the line stays within
            // the row, and the + 1 makes it reach the edge: from 68 to 359 is 292 px.
            painter->fillRect(QRect(x, rect.bottom(), rect.right() - x + 1, 1),
                              QColor::fromRgba(kNameLine));
        }
    }

private:
    RecentForwardList* m_owner;
};

// m_theme starts from currentTheme(), so the rows have colours to paint with before the first
// kuiBuild(). RowPainter only stores the pointer it gets, so passing the half-built list is fine.
RecentForwardList::RecentForwardList(bool isMultiSelect,
                                     std::function<void(const QList<ChatConversation>&)> onChanged,
                                     QWidget* parent)
    : KIMUIKitState(parent),
      m_isMultiSelect(isMultiSelect),
      m_onChanged(std::move(onChanged)),
      m_conversations(serviceLocator.get<KUIConversationViewModel>()),
      m_theme(currentTheme()),
      m_rowPainter(std::make_unique<RowPainter>(this)),
      m_avatars(new ListAvatarPainter(this)) {
    setObjectName(QStringLiteral("recentForwardList"));
    auto header = [this](const ISuspensionBeanImpl&, int) {
        // The host window's title stands in for the heading on the desktop.
        if (isDesktop()) return AZSectionHeader{};
        return AZListViewContainer::sectionBar(kHeaderText, m_theme);
    };
    m_container = new AZListViewContainer(m_rowPainter.get(), false, header, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    connect(m_container, &AZListViewContainer::itemClicked, this,
            [this](int index, QPoint) { onItemClicked(index); });
    // An avatar that arrives later needs a repaint only; the entries stay as they are.
    connect(m_avatars, &ListAvatarPainter::pictureArrived, m_container->view()->viewport(),
            qOverload<>(&QWidget::update));
    // Without a view model nothing is connected and rebuild() shows an empty list.
    if (m_conversations) {
        connect(m_conversations, &KUIConversationViewModel::changed, this,
                &RecentForwardList::rebuild);
    }
    rebuild();
}

RecentForwardList::~RecentForwardList() {
    // The container was given a raw pointer to m_rowPainter. Left to Qt's child cleanup it would
    // be deleted after the members, and so outlive its painter; deleting it here puts it first.
    delete m_container;
}

bool RecentForwardList::isDesktop() const {
    return KUIKitScreenUtils::getFormFactor(this) == DeviceType::Desktop;
}

void RecentForwardList::kuiBuild(const KUIKitBuildValue& value) {
    m_theme = value.theme;
    m_container->view()->viewport()->update();
}

void RecentForwardList::setMultiSelect(bool isMultiSelect) {
    if (m_isMultiSelect == isMultiSelect) return;
    m_isMultiSelect = isMultiSelect;
    rebuild();
}

void RecentForwardList::rebuild() {
    QList<ChatConversation> conversations;
    if (m_conversations) conversations = m_conversations->conversationList();
    // Newest activity first, as the conversation model orders them.
    std::stable_sort(conversations.begin(), conversations.end(),
                     [](const ChatConversation& a, const ChatConversation& b) {
                         // Strictly greater, as a sort predicate must be. Conversations with equal
                         // keys keep the order the model gave them, because the sort is stable.
                         return a.orderKey > b.orderKey;
                     });
    // Emptied without calling m_onChanged. In multi-select the selection is left alone, so ticks
    // survive a change of the model.
    if (!m_isMultiSelect) m_selection.clear();
    QList<ISuspensionBeanImpl> entries;
    entries.reserve(conversations.size());
    for (const ChatConversation& conversation : std::as_const(conversations)) {
        ISuspensionBeanImpl entry;
        // All rows carry the same tag, so the tag gives the list nothing to split them by.
        entry.tag = ISuspensionBeanImpl::kOtherTag;
        entry.data = conversation;
        entries.append(std::move(entry));
    }
    m_container->setEntries(std::move(entries));
}

bool RecentForwardList::isSelected(const QString& conversationID) const {
    return std::any_of(m_selection.begin(), m_selection.end(),
                       [&conversationID](const ChatConversation& c) {
                           // Only the id is compared: the selected copies may be older than the
                           // rows, with another orderKey for instance.
                           return c.conversationID == conversationID;
                       });
}

void RecentForwardList::onItemClicked(int index) {
    const ChatConversation* tapped = m_container->model()->entryAt(index).conversation();
    if (!tapped) return;
    // Copied before the callback runs, because tapped points into the model's entries and a
    // rebuild set off by the callback would replace them.
    const ChatConversation conversation = *tapped;
    if (!m_isMultiSelect) {
        // In single-select the tap is reported as a list of one and m_selection stays empty.
        if (m_onChanged) m_onChanged({conversation});
        return;
    }
    if (isSelected(conversation.conversationID)) {
        m_selection.erase(std::remove_if(m_selection.begin(), m_selection.end(),
                                         [&conversation](const ChatConversation& c) {
                                             return c.conversationID == conversation.conversationID;
                                         }),
                          m_selection.end());
    } else {
        m_selection.append(conversation);
    }
    // Reports the whole selection in the order of ticking: tapping A, B and then A again gives
    // [A], [A, B], [B]. Unticking the last row reports an empty list. The list is still used after
    // the call, so the callback must not delete it directly.
    if (m_onChanged) m_onChanged(m_selection);
    m_container->view()->viewport()->update();
}
