/*
 * Runs the desktop message input: a card with a reply preview, a row of tool buttons and the edit
 * that it takes over from the box. Text changes resize the field at once and reach the box's
 * mention and edit-status handlers after a debounce, while Enter and the send button both end in
 * the box's onSubmitted(). Images from the clipboard or a screen snip are written to disk and
 * confirmed in a popup before they go to the model; files and media chosen in a picker go there
 * without that popup. The picker shade and the sticker panel share one overlay slot, so at most
 * one of them is up. The sending routines are coroutines that may outlive this widget, so after a
 * wait they reach it through a QPointer.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/wide.h"

#include "business_logic/korvane_cloud_chat_log.h"
#include "business_logic/kui_chat_separate_view_model.h"
#include "clock.h"
#include "region_snipper.h"
#include "ui/utils/korvane_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/utils/screenshot_helper.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_file_picker.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_sticker_panel.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_video_thumbnail.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/special_text/default_special_text_span_builder.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/views/KIMUIKitSearch/kim_uikit_search_msg_detail.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/kui_kit_wide_popup.h"
#include "ui/widgets/tinted_svg.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// The colour goes in when the icon is made, so a theme change needs a new icon; kuiBuild() calls
// this again for the default items.
QIcon tinted(const QString& name, const QColor& color) {
    return QIcon(kuiTintedSvg(
        QStringLiteral(":/images/%1.svg").arg(name),
        QSize(KIMUIKitTextFieldLayoutWide::kIconSize, KIMUIKitTextFieldLayoutWide::kIconSize),
        color, 2.0));
}

// The field keeps between 80 and 150 pixels and scrolls beyond.
void fitField(KIMUIKitInputEdit* edit) {
    // The laid-out text plus 8 pixels, then clamped: text 100 high gives 108, text 200 high gives
    // 208 and is cut to 150, an empty field stays at 80.
    const int content = static_cast<int>(edit->document()->size().height()) + 8;
    edit->setFixedHeight(std::clamp(content, KIMUIKitTextFieldLayoutWide::kMinFieldHeight,
                                    KIMUIKitTextFieldLayoutWide::kMaxFieldHeight));
}

}  // namespace

// The box must exist and already have its edit and controller, since both are used here without a
// check. Later methods test m_box instead, because it may be gone by then.
KIMUIKitTextFieldLayoutWide::KIMUIKitTextFieldLayoutWide(KIMUIKitInputTextField* box)
    : KIMUIKitState(box), m_box(box) {
    setObjectName(QStringLiteral("inputLayoutWide"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 12);
    // The card keeps its own height at the bottom of whatever room the chat gives the box.
    outer->addStretch(1);
    m_card = new QWidget(this);
    // Maximum keeps the card from growing past its size hint, so spare height goes to the stretch
    // above it.
    m_card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // kuiBuild() styles the card through this name; renaming it here alone would lose the
    // background and the rounded corners.
    m_card->setObjectName(QStringLiteral("inputCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_card);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);

    m_replyBar = new QWidget(m_card);
    m_replyBar->setObjectName(QStringLiteral("replyPreview"));
    // "回复 ", the sender's name in bold, ": " and the quoted text: the name and the quote are
    // cut each on its own, so a long name never hides the quote and a long quote never the name.
    auto makeLabel = [this](const char* name, bool bold) {
        auto* label = new QLabel(m_replyBar);
        label->setObjectName(QString::fromLatin1(name));
        // Names and quotes come from users, so plain text shows any markup in them as typed
        // instead of rendering it.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        QFont font = label->font();
        font.setBold(bold);
        KUITextScale::setFont(label, font, kReplyTextPixels);
        return label;
    };
    m_replyPrefix = makeLabel("replyPreviewPrefix", false);
    m_replyPrefix->setText(QStringLiteral("回复 "));
    m_replyName = makeLabel("replyPreviewName", true);
    m_replySeparator = makeLabel("replyPreviewSeparator", false);
    m_replySeparator->setText(QStringLiteral(": "));
    m_replyAbstract = makeLabel("replyPreviewAbstract", false);
    m_replyCancel = new QToolButton(m_replyBar);
    m_replyCancel->setObjectName(QStringLiteral("replyPreviewCancel"));
    m_replyCancel->setAutoRaise(true);
    m_replyCancel->setIconSize(QSize(16, 16));
    // The pieces are placed by layoutReplyPreview() (no layout: the widths it gives the name and
    // the quote must never become the bar's minimum).
    m_replyBar->setFixedHeight(
        std::max(m_replyCancel->sizeHint().height(), QFontMetrics(m_replyName->font()).height()));
    // Without a layout, the bar's resize event is what tells eventFilter() to place the pieces
    // again.
    m_replyBar->installEventFilter(this);
    // This clears the reply in the model and leaves the bar alone; the bar is hidden when
    // refresh() next reads the model.
    connect(m_replyCancel, &QToolButton::clicked, this, [this] {
        if (m_box && m_box->model()) m_box->model()->setRepliedMessage(std::nullopt);
    });
    layout->addWidget(m_replyBar);

    // Left empty here; rebuildControlBar() fills it and can empty and refill it later.
    m_barLayout = new QHBoxLayout;
    m_barLayout->setContentsMargins(0, 0, 0, 0);
    m_barLayout->setSpacing(10);
    layout->addLayout(m_barLayout);

    KIMUIKitInputEdit* edit = box->edit();
    // The edit becomes a child of the card, so Qt destroys it with the card unless it is moved to
    // another parent first.
    edit->setParent(m_card);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = edit->font();
    font.setPointSizeF(14 * 0.75);  // 14 px at 96 dpi
    KUITextScale::setFont(edit, font, 14);
    edit->setSpanBuilder(DefaultSpecialTextSpanBuilder(false, true, box->customStickerPackages()));
    edit->setLineHeightPercent(kLineHeightPercent);
    edit->setFixedHeight(kMinFieldHeight);
    layout->addWidget(edit);

    m_debounce = new ClockTimer(this);
    // Fires once per start: onTextChanged() starts it and onDebounced() does the delayed work.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kChangeDebounceMs);
    connect(m_debounce, &ClockTimer::timeout, this, &KIMUIKitTextFieldLayoutWide::onDebounced);
    connect(edit, &KIMUIKitInputEdit::tokenTextChanged, this,
            &KIMUIKitTextFieldLayoutWide::onTextChanged);

    // Creation order: the command listener, the key handler, the focus, the icons.
    connect(box->controller(), &KIMUIKitInputTextFieldController::changed, this,
            &KIMUIKitTextFieldLayoutWide::onCommand);
    // The handler returns true for keys it has dealt with itself and false for those it leaves
    // alone.
    edit->setKeyHandler([this](QKeyEvent* event) { return handleFocusNodeKey(event); });
    // The false matters: data handed over by the edit need not come from the clipboard, so an
    // empty text must not make handlePasteLogic() read the clipboard instead.
    edit->setMimeHandler([this](const QMimeData* mime) { pasteFromMime(mime, false); });
    edit->setFocus(Qt::OtherFocusReason);

    // The order is fixed by kuiBuild(), which matches these items by index with its list of icon
    // names and with m_barButtons. Add or move an item here and that list must change the same
    // way.
    m_defaultItems = {
        {QStringLiteral("face"), tinted(QStringLiteral("face"), QColor(0x5C, 0x61, 0x68)),
         QColor(0x5C, 0x61, 0x68), [this](std::optional<QPoint> o) { openStickerPanel(o); },
         QStringLiteral("表情"), 22},
        {QStringLiteral("screenShot"), tinted(QStringLiteral("scissors"), QColor(0x5C, 0x61, 0x68)),
         QColor(0x5C, 0x61, 0x68), [this](std::optional<QPoint>) { sendScreenShot(); },
         QStringLiteral("截图"), 22},
        {QStringLiteral("file"), tinted(QStringLiteral("folder"), QColor(0x5C, 0x61, 0x68)),
         QColor(0x5C, 0x61, 0x68), [this](std::optional<QPoint>) { sendFile(); },
         QStringLiteral("文件"), 22},
        {QStringLiteral("photo"), tinted(QStringLiteral("picture"), QColor(0x5C, 0x61, 0x68)),
         QColor(0x5C, 0x61, 0x68), [this](std::optional<QPoint>) { sendMediaMessage(false); },
         QStringLiteral("图片"), 22},
        {QStringLiteral("video"), tinted(QStringLiteral("video"), QColor(0x5C, 0x61, 0x68)),
         QColor(0x5C, 0x61, 0x68), [this](std::optional<QPoint>) { sendMediaMessage(true); },
         QStringLiteral("视频"), 22},
        {QStringLiteral("history"), tinted(QStringLiteral("history"), QColor(0x5C, 0x61, 0x68)),
         QColor(0x5C, 0x61, 0x68), [this](std::optional<QPoint>) { showHistory(); },
         QStringLiteral("消息历史"), 22},
    };
    // rebuildControlBar() creates m_send, which kuiBuild() uses without a null check, so the
    // buttons must exist before the first build.
    rebuildControlBar();
    refresh();
    kimBuild();
}

KIMUIKitTextFieldLayoutWide::~KIMUIKitTextFieldLayoutWide() {
    // The shade is a child of the window, not of this widget, so it would stay on screen after
    // this widget is gone if it were not removed here.
    if (m_overlay) m_overlay->deleteLater();
}

// Works on a copy, so the chat's extra items never end up in m_defaultItems. The defaults come
// first, which keeps their indexes equal to those of their buttons.
QList<DesktopControlBarItem> KIMUIKitTextFieldLayoutWide::controlBarItems() const {
    QList<DesktopControlBarItem> items = m_defaultItems;
    if (m_box) {
        const auto& extra = m_box->chatConfig().desktopControlBarItems;
        if (extra) items.append(*extra);
    }
    return items;
}

// May run again at any time. Old buttons go through deleteLater(), so one whose click led here
// still exists until the event loop runs. Deleting the layout's items removes the stretch but not
// the widgets, so m_send survives and is added again at the end.
void KIMUIKitTextFieldLayoutWide::rebuildControlBar() {
    for (QToolButton* b : m_barButtons) b->deleteLater();
    m_barButtons.clear();
    while (m_barLayout->count() > 0) delete m_barLayout->takeAt(0);
    for (const DesktopControlBarItem& item : controlBarItems()) {
        auto* button = new QToolButton(m_card);
        button->setObjectName(QStringLiteral("controlBar_%1").arg(item.id));
        button->setAutoRaise(true);
        button->setIcon(item.icon);
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolTip(item.tooltip);
        // Copied because the item belongs to a temporary list that is gone after the loop, while
        // the click handler lives as long as the button.
        auto onClick = item.onClick;
        connect(button, &QToolButton::clicked, this, [this, button, onClick] {
            // Mute is checked at the moment of the click, so the buttons need no update when it
            // changes.
            if (isDisabled() || !onClick) return;
            std::optional<QPoint> offset;
            if (button->isVisible()) {
                // The button's top left corner in window coordinates, moved up by 420 to leave
                // room for the 354 high sticker panel. A button at (100, 700) gives (100, 280), so
                // the panel ends at 634, above the button. openStickerPanel() limits values near
                // or above the window's top edge.
                offset = button->mapTo(button->window(), QPoint(0, 0)) - QPoint(0, 420);
            }
            onClick(offset);
        });
        m_barLayout->addWidget(button);
        m_barButtons.append(button);
    }
    m_barLayout->addStretch(1);
    // Made once and reused by later rebuilds; making it each time would leave the earlier send
    // buttons behind in the card.
    if (!m_send) {
        m_send = new QPushButton(QStringLiteral("发送"), m_card);
        m_send->setObjectName(QStringLiteral("sendButton"));
        m_send->setFlat(true);
        // Right-to-left direction puts the icon after the text.
        m_send->setLayoutDirection(Qt::RightToLeft);
        connect(m_send, &QPushButton::clicked, this, [this] {
            if (!isDisabled() && m_box) m_box->onSubmitted();
        });
    }
    m_barLayout->addWidget(m_send);
}

// Says whether the user may not write at present. Without a model the input counts as enabled. The
// mute of a whole group matters in group chats alone, while the other two blocks apply to every
// conversation type. A member without known info or role gets role 0 and so no exemption.
bool KIMUIKitTextFieldLayoutWide::isDisabled() const {
    if (!m_box || !m_box->model()) return false;
    const KUIChatSeparateViewModel* model = m_box->model();
    const bool group = m_box->conversation().type == ConvType::group;
    const bool allMuted = group && model->effectiveAllMuted();
    const int role = model->selfMemberInfo() && model->selfMemberInfo()->role
                         ? *model->selfMemberInfo()->role
                         : 0;
    // These two roles are exempt from all three blocks, so the test must come before them: in a
    // fully muted group role 300 can still write, role 200 cannot.
    if (role == 400 || role == 300) return false;
    return allMuted || model->isSelfMuted() || model->isForbiddenByServer();
}

// Brings the reply preview, the read-only state and the hint in line with the model. The
// constructor does not subscribe to the model, so a change of reply or mute shows up only once
// this is called.
void KIMUIKitTextFieldLayoutWide::refresh() {
    if (!m_box) return;
    KUIChatSeparateViewModel* model = m_box->model();
    const auto reply = model ? model->repliedMessage() : std::nullopt;
    m_replyBar->setVisible(reply.has_value());
    if (reply) {
        // Both texts are kept uncut, because layoutReplyPreview() shortens them anew for each
        // width and a widened bar must get the hidden part back.
        m_replyNameFull = MessageUtils::getDisplayName(*reply);
        m_replyAbstractFull = MessageUtils::getAbstractMessageAsync(*reply);
        // One line each: line breaks of the quoted text are shown as spaces.
        m_replyNameFull.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_replyAbstractFull.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Needed besides the resize event: a new reply in a bar of unchanged size causes no
        // resize.
        layoutReplyPreview();
    }
    const bool disabled = isDisabled();
    KIMUIKitInputEdit* edit = m_box->edit();
    edit->setReadOnly(disabled);
    if (!disabled) {
        edit->setPlaceholderText(kHint);
    } else {
        const bool group = m_box->conversation().type == ConvType::group;
        // When the whole group and the user are both muted, the group's hint wins. A block by the
        // server shows the self-muted hint as well.
        edit->setPlaceholderText(group && model && model->effectiveAllMuted() ? kAllMutedHint
                                                                              : kSelfMutedHint);
    }
    fitField(edit);
}

void KIMUIKitTextFieldLayoutWide::kuiBuild(const KUIKitBuildValue& value) {
    const KUITheme& theme = value.theme;
    // The kit's own icons in grey, a light grey on a dark theme's card (its app bar text is
    // white); the chat's extra items keep their own colours.
    const bool dark =
        theme.appbarTextColor && theme.appbarTextColor->rgb() == QColor(Qt::white).rgb();
    const QColor iconColor = dark ? QColor(0xB9, 0xBB, 0xBE) : QColor(0x5C, 0x61, 0x68);
    // Icon file names in the order of m_defaultItems. They differ from the item ids in places,
    // such as scissors for screenShot, so the ids cannot be used instead.
    static const QStringList kDefaultIconsWide{QStringLiteral("face"),   QStringLiteral("scissors"),
                                               QStringLiteral("folder"), QStringLiteral("picture"),
                                               QStringLiteral("video"),  QStringLiteral("history")};
    for (int i = 0; i < m_defaultItems.size() && i < kDefaultIconsWide.size(); ++i) {
        // The constructor already draws the icons in the light theme's grey, so a light theme's
        // first build skips them all, and later builds redraw only after a switch between light
        // and dark.
        if (m_defaultItems[i].color == iconColor) continue;
        m_defaultItems[i].color = iconColor;
        m_defaultItems[i].icon = tinted(kDefaultIconsWide.at(i), iconColor);
        // Index i is the same item in both lists because the default items are placed first in the
        // bar.
        if (i < m_barButtons.size()) m_barButtons.at(i)->setIcon(m_defaultItems.at(i).icon);
    }
    // The input's own colour wins, then the theme's white, then plain white. name() writes the
    // colour as #RRGGBB, so any transparency in it is dropped.
    const QColor bg =
        theme.desktopChatMessageInputBgColor.value_or(theme.white.value_or(Qt::white));
    // The id selector limits the rule to the card; a rule without a selector would also reach the
    // widgets inside it.
    m_card->setStyleSheet(
        QStringLiteral("#inputCard{background:%1;border-radius:8px;}").arg(bg.name()));
    const QColor textColor = theme.darkTextColor.value_or(QColor(0x44, 0x44, 0x44));
    m_box->edit()->setStyleSheet(
        QStringLiteral("QTextEdit{background:transparent;color:%1;}").arg(textColor.name()));
    // The hint in the theme's weak text colour, on light and dark cards alike.
    QPalette editPalette = m_box->edit()->palette();
    editPalette.setColor(QPalette::Text, textColor);
    editPalette.setColor(QPalette::PlaceholderText,
                         theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99)));
    m_box->edit()->setPalette(editPalette);
    const QColor primary = theme.primaryColor.value_or(QColor(0x14, 0x7A, 0xFF));
    m_send->setIcon(
        QIcon(kuiTintedSvg(QStringLiteral(":/images/send.svg"), QSize(18, 18), primary, 2.0)));
    KUITextScale::setStyleSheet(
        m_send,
        QStringLiteral("QPushButton{color:%1;font-size:14px;border:none;}").arg(primary.name()));
    m_replyCancel->setIcon(QIcon(kuiTintedSvg(QStringLiteral(":/images/cancel.svg"), QSize(16, 16),
                                              QColor(0x99, 0x99, 0x99), 2.0)));
    const QColor replyColor = theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99));
    // A sheet of their own: a palette would give way to the sheets of the card and the chat.
    for (QLabel* label : {m_replyPrefix, m_replyName, m_replySeparator, m_replyAbstract})
        label->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(replyColor.name()));
}

// Splits the room between name and quote. If both fit, each gets its natural width. Otherwise the
// name may take half, or more if the quote leaves it, and the quote gets the rest. With 200
// available, 50 and 300 give 50 and 150; 180 and 40 give 160 and 40; 300 and 300 give 100 each.
std::pair<int, int> KIMUIKitTextFieldLayoutWide::replyPreviewWidths(int available, int nameWidth,
                                                                    int abstractWidth) {
    // A bar narrower than its fixed pieces yields a negative number here; taking it as 0 keeps
    // both results from going below 0.
    available = std::max(0, available);
    nameWidth = std::max(0, nameWidth);
    abstractWidth = std::max(0, abstractWidth);
    if (nameWidth + abstractWidth <= available) return {nameWidth, abstractWidth};
    const int name = std::min(nameWidth, std::max(available / 2, available - abstractWidth));
    return {name, available - name};
}

// Measures the full texts, has replyPreviewWidths() share out the room, shortens the texts to fit
// and sets the pieces from left to right. It can be repeated freely, as it starts from the stored
// full texts and not from what the labels show.
void KIMUIKitTextFieldLayoutWide::layoutReplyPreview() {
    const int h = m_replyBar->height();
    const int prefixWidth = m_replyPrefix->sizeHint().width();
    const int separatorWidth = m_replySeparator->sizeHint().width();
    const QSize cancel = m_replyCancel->sizeHint();
    const int available = m_replyBar->width() - prefixWidth - separatorWidth - cancel.width();
    // Each text is measured in its own label's font, since the bold name runs wider than the
    // quote. Reading the fonts on each pass also picks up a changed font.
    const QFontMetrics nameMetrics(m_replyName->font());
    const QFontMetrics abstractMetrics(m_replyAbstract->font());
    // A pixel of slack each: horizontalAdvance rounds, and a label one pixel short would elide.
    const int nameNatural = nameMetrics.horizontalAdvance(m_replyNameFull) + 1;
    const int abstractNatural = abstractMetrics.horizontalAdvance(m_replyAbstractFull) + 1;
    const auto [nameWidth, abstractWidth] =
        replyPreviewWidths(available, nameNatural, abstractNatural);
    m_replyName->setText(nameMetrics.elidedText(m_replyNameFull, Qt::ElideRight, nameWidth));
    m_replyAbstract->setText(
        abstractMetrics.elidedText(m_replyAbstractFull, Qt::ElideRight, abstractWidth));
    int x = 0;
    m_replyPrefix->setGeometry(x, 0, prefixWidth, h);
    x += prefixWidth;
    m_replyName->setGeometry(x, 0, nameWidth, h);
    x += nameWidth;
    m_replySeparator->setGeometry(x, 0, separatorWidth, h);
    x += separatorWidth;
    m_replyAbstract->setGeometry(x, 0, abstractWidth, h);
    // Placed from the bar's right edge and not from x, so the button stays put however short the
    // texts are. It is centred in height: a 20 high button in a 24 high bar sits at y 2.
    m_replyCancel->setGeometry(m_replyBar->width() - cancel.width(), (h - cancel.height()) / 2,
                               cancel.width(), cancel.height());
}

// Places the pieces on a resize but still passes the event on. layoutReplyPreview() changes the
// bar's children and not the bar itself, so it causes no further resize of the bar.
bool KIMUIKitTextFieldLayoutWide::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_replyBar && event->type() == QEvent::Resize) layoutReplyPreview();
    return KIMUIKitState::eventFilter(watched, event);
}

// ---- typing ------------------------------------------------------------------------------------

void KIMUIKitTextFieldLayoutWide::onTextChanged() {
    // The field's height follows the text immediately, while the work in onDebounced() waits. The
    // text is stored here for that later call.
    if (!m_box) return;
    m_pendingText = m_box->text();
    fitField(m_box->edit());
    m_debounce->start();
}

// Mentions are handled before the edit status is passed on. If handleAtText() changes the field
// and tokenTextChanged fires, onTextChanged() stores the new text and starts the timer again.
void KIMUIKitTextFieldLayoutWide::onDebounced() {
    if (!m_box) return;
    m_box->handleAtText();
    m_box->handleSendEditStatus(m_pendingText, true);
}

// Handles Enter and paste and leaves other keys, and key releases, to the caller by returning
// false. Enter with Ctrl counts as a plain Enter, because only Shift and Alt ask for a line break.
bool KIMUIKitTextFieldLayoutWide::handleFocusNodeKey(QKeyEvent* event) {
    if (!m_box || event->type() != QEvent::KeyPress) return false;
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
            // The field breaks the line itself (Alt+Enter too: made a plain line break here).
            m_box->edit()->textCursor().insertText(QStringLiteral("\n"));
            return true;
        }
        // Enter belongs to the input method while it composes.
        if (m_box->edit()->isComposing()) return true;
        // Enter on an empty or blank field is still swallowed, so it neither sends nor adds a
        // line.
        if (!m_box->text().trimmed().isEmpty()) m_box->onSubmitted();
        return true;
    }
    if (key == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) {
        // True allows more clipboard reads if no text is there yet.
        pasteFromMime(QGuiApplication::clipboard()->mimeData(), true);
        return true;
    }
    return false;
}

void KIMUIKitTextFieldLayoutWide::onCommand() {
    if (!m_box || !m_box->controller()) return;
    // Other commands of the controller are ignored here.
    if (m_box->controller()->actionType() == ActionType::hideAllPanel) m_box->edit()->clearFocus();
}

// ---- overlay slot ------------------------------------------------------------------------------

void KIMUIKitTextFieldLayoutWide::addGreyOverlay() {
    // The slot is taken: an open sticker panel is closed and no shade is added, while a shade that
    // is already up is kept. Either way removeOverlay() can be called once the picker is done.
    if (m_overlay) {
        if (m_overlayIsPanel) removeOverlay();
        return;
    }
    // The shade belongs to the window so that it covers the whole chat, not just the input.
    QWidget* host = window();
    auto* shade = new QWidget(host);
    shade->setObjectName(QStringLiteral("pickerShade"));
    shade->setAttribute(Qt::WA_StyledBackground);
    shade->setStyleSheet(QStringLiteral("background:rgba(0,0,0,127);"));
    shade->setGeometry(host->rect());
    shade->show();
    shade->raise();
    m_overlay = shade;
    m_overlayIsPanel = false;
}

// Does nothing harmful on an empty slot. deleteLater() is needed because the sticker panel's own
// signals lead here, and a direct delete would destroy the sender while it is still emitting.
void KIMUIKitTextFieldLayoutWide::removeOverlay() {
    if (m_overlay) m_overlay->deleteLater();
    m_overlay = nullptr;
    m_overlayIsPanel = false;
}

void KIMUIKitTextFieldLayoutWide::openStickerPanel(std::optional<QPoint> offset) {
    if (!m_box) return;
    m_box->onCursorChange();
    // A second click on the icon closes the panel. The same test takes away a shade if that holds
    // the slot.
    if (m_overlay) {
        removeOverlay();
        return;
    }
    QWidget* host = window();
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("stickerPanelFrame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(
        QStringLiteral("#stickerPanelFrame{border:2px solid #E5E6E9;border-radius:8px;"
                       "background:white;}"));
    frame->setFixedSize(404, 354);
    auto* frameLayout = new QVBoxLayout(frame);
    // The margins keep the panel off the 2 pixel border, leaving it 400 by 350 of the 404 by 354
    // frame.
    frameLayout->setContentsMargins(2, 2, 2, 2);
    auto* panel = new KIMUIKitStickerPanel(m_box->stickerPackages(), false, frame);
    frameLayout->addWidget(panel);
    QPointer<KIMUIKitInputTextField> box(m_box);
    connect(panel, &KIMUIKitStickerPanel::emojiChosen, this, [this, box](char32_t cp) {
        // Goes through UCS-4 because an emoji above U+FFFF takes two QChars; a single QChar could
        // not hold it.
        if (box) box->addStickerToText(QString::fromUcs4(&cp, 1));
        removeOverlay();
    });
    // The file name without its ending becomes the token in the text: smile.png gives [smile].
    // Without .png in the name indexOf() returns -1, and left(-1) keeps the whole name.
    connect(panel, &KIMUIKitStickerPanel::stickerChosen, this, [this, box](const QString& file) {
        if (box)
            box->addStickerToText(QStringLiteral("[") +
                                  file.left(file.indexOf(QStringLiteral(".png"))) +
                                  QStringLiteral("]"));
        removeOverlay();
    });
    connect(panel, &KIMUIKitStickerPanel::customFaceChosen, this,
            [this, box](int index, const QString& path) {
                if (box) box->onCustomEmojiFaceSubmitted(index, path);
                removeOverlay();
            });
    // The panel stays open here, unlike after a choice, so several characters can be deleted in a
    // row.
    connect(panel, &KIMUIKitStickerPanel::deletePressed, this, [box] {
        if (box) box->deleteStickerFromText();
    });
    QPoint at;
    if (offset) {
        // Keeps the panel's top at least 16 pixels inside the window: an offset of y -120 becomes
        // 16, one of 280 stays.
        at = QPoint(offset->x(), std::max(offset->y(), 16));
    } else {
        at = QPoint(host->height() / 2 + 20, host->height() / 2 - 100);
    }
    auto* area = new KUIKitDragArea(
        frame, at, [this] { removeOverlay(); }, std::nullopt, host);
    area->setObjectName(QStringLiteral("stickerPanelArea"));
    area->setGeometry(host->rect());
    area->show();
    area->raise();
    m_overlay = area;
    // Marks the slot as a panel, so that addGreyOverlay() closes it when a picker opens.
    m_overlayIsPanel = true;
}

// ---- pickers -----------------------------------------------------------------------------------

QCoro::Task<> KIMUIKitTextFieldLayoutWide::sendFile() {
    // The widget may be destroyed while the picker is open. From the first co_await on, self is
    // tested and used instead of this.
    QPointer<KIMUIKitTextFieldLayoutWide> self(this);
    addGreyOverlay();
    // GCC 12: named locals before co_await (see README, Contributing)
    auto picking = KIMUIKitFilePicker::pickFile(window(), KIMUIKitFilePicker::Kind::any);
    const std::optional<QString> path = co_await picking;
    if (!self) co_return;
    // Comes before the checks below, so the shade also goes away when nothing was chosen.
    self->removeOverlay();
    // A cancelled choice ends quietly here, whereas sendMediaMessage() tells the user.
    if (!path || !self->m_box || !self->m_box->model()) co_return;
    const QFileInfo info(*path);
    // Turns away folders and paths that no longer exist.
    if (!info.isFile()) {
        outputLogger.i(QStringLiteral("_sendFileErr: ") + QStringLiteral("not a file"));
        co_return;
    }
    const auto& c = self->m_box->conversation();
    self->m_box->model()->sendFileMessage(c.conversationID, c.type, *path, std::nullopt,
                                          info.size());
}

// The flag only selects the picker's kind; what is sent depends on the chosen file's extension.
// Choosing a video therefore takes the video path whichever button was clicked, and a file that is
// neither image nor video is not sent.
QCoro::Task<> KIMUIKitTextFieldLayoutWide::sendMediaMessage(bool video) {
    QPointer<KIMUIKitTextFieldLayoutWide> self(this);
    addGreyOverlay();
    // GCC 12: named locals before co_await (see README, Contributing)
    auto picking = KIMUIKitFilePicker::pickFile(
        window(), video ? KIMUIKitFilePicker::Kind::video : KIMUIKitFilePicker::Kind::image);
    const std::optional<QString> path = co_await picking;
    if (!self) co_return;
    self->removeOverlay();
    // Holds its own QPointer, so it can still log after the widget is gone and then leaves out the
    // notice.
    auto fail = [self](const QString& error) {
        outputLogger.i(QStringLiteral("send media err: ") + error);
        if (self) {
            KIMCallback notice;
            notice.type = KIMCallbackType::INFO;
            notice.infoText = kMediaErrorNotice;
            self->onKIMCallback(notice);
        }
    };
    if (!path) {
        fail(QStringLiteral("nothing chosen"));
        co_return;
    }
    if (!self->m_box || !self->m_box->model()) co_return;
    // Extensions compare without case: ".JPG" is a picture, ".MP4" a video.
    const QString extension = QFileInfo(*path).suffix().toLower();
    // Keeps the part before the slash: for clip.MP4 the extension is mp4, and a type of video/mp4
    // gives video.
    const QString kind = KorvaneUtils::getFileType(extension).section(QLatin1Char('/'), 0, 0);
    // A copy, not a reference as in sendFile(): the video branch waits once more, and the box may
    // be gone or changed by then.
    const auto c = self->m_box->conversation();
    if (kind == QStringLiteral("image")) {
        self->m_box->model()->sendImageMessage(c.conversationID, c.type, *path);
    } else if (kind == QStringLiteral("video")) {
        auto thumbnailing = KIMUIKitVideoThumbnail::write(*path);
        const std::optional<QString> snapshot = co_await thumbnailing;
        // Everything is checked again, because making the thumbnail is a second wait during which
        // the widget, the box or the model can disappear.
        if (!self || !self->m_box || !self->m_box->model()) co_return;
        if (!snapshot) {
            fail(QStringLiteral("no thumbnail"));
            co_return;
        }
        self->m_box->model()->sendVideoMessage(c.conversationID, c.type, *path, std::nullopt,
                                               *snapshot);
    }
}

QCoro::Task<> KIMUIKitTextFieldLayoutWide::sendScreenShot() {
    QPointer<KIMUIKitTextFieldLayoutWide> self(this);
    // The system's region snipping saves into the screenshot folder; without a snipping tool
    // the icon does nothing but say so in the log.
    if (!QDir().mkpath(ScreenshotHelper::screenshotFolder())) co_return;
    // GCC 12: named locals before co_await (see README, Contributing)
    auto snipping = RegionSnipper::snip(ScreenshotHelper::newScreenshotPath());
    const RegionSnipper::Result result = co_await snipping;
    if (!self) co_return;
    if (result.outcome == RegionSnipper::Outcome::notAvailable) {
        outputLogger.i(QStringLiteral("screenshot not available"));
        co_return;
    }
    // A snip that ended without a saved picture stops here without a message.
    if (result.outcome != RegionSnipper::Outcome::saved) co_return;
    self->sendImageWithConfirmation(result.path);
}

// Uses the conversation's display name if there is a record with one, otherwise a general word for
// a group or for a single partner.
QString KIMUIKitTextFieldLayoutWide::confirmationTitle() const {
    if (!m_box) return QString();
    const auto& c = m_box->conversation();
    if (c.conversation && !c.conversation->showName.isEmpty()) {
        return QStringLiteral("发送给") + c.conversation->showName;
    }
    return QStringLiteral("发送给") +
           (c.type == ConvType::group ? QStringLiteral("群聊") : QStringLiteral("对方"));
}

// Popup height for a picture of height h: half of it plus 140, at most 500. An h of 400 gives 340;
// from 720 on it stays at 500. That is 140 more than confirmationPictureHeightFor() returns, which
// leaves room for the title and the buttons, so change the two together.
int KIMUIKitTextFieldLayoutWide::confirmationHeightFor(double h) {
    return static_cast<int>(std::min(h / 2 + 140, 500.0));
}

// Half the picture's height, at most 360: 400 gives 200, and the limit is reached at 720, the same
// h at which the popup stops growing.
int KIMUIKitTextFieldLayoutWide::confirmationPictureHeightFor(double h) {
    return static_cast<int>(std::min(h / 2, 360.0));
}

// The path is taken by value because a coroutine's reference parameter could point to a destroyed
// string after the first wait.
QCoro::Task<> KIMUIKitTextFieldLayoutWide::sendImageWithConfirmation(QString path) {
    QPointer<KIMUIKitTextFieldLayoutWide> self(this);
    const QString title = confirmationTitle();
    // GCC 12: named locals before co_await (see README, Contributing)
    auto sizing = ScreenshotHelper::getImageSize(path);
    const std::optional<QSizeF> size = co_await sizing;
    if (!self || !self->m_box) co_return;
    // An unreadable size counts as 0: the popup is then 140 high and shows no picture, but the
    // image can still be confirmed or cancelled.
    const double h = size ? size->height() : 0;
    KUIKitPopupOptions options;
    options.title = title;
    options.isDarkBackground = false;
    options.width = 500;
    options.height = confirmationHeightFor(h);
    options.theme = self->currentTheme();
    QPointer<KIMUIKitInputTextField> box(self->m_box);
    // Captures by value, so the builder and the click handlers do not depend on this coroutine's
    // locals, which end with it.
    auto builder = [path, h, box](KUIKitWidePopup::ClosePopup close) -> QWidget* {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("imageConfirmContent"));
        auto* layout = new QVBoxLayout(content);
        auto* picture = new QPushButton(content);
        picture->setObjectName(QStringLiteral("imageConfirmPicture"));
        picture->setFlat(true);
        const int pictureHeight = confirmationPictureHeightFor(h);
        QImageReader reader(path);
        QImage image = reader.read();
        // Scaling needs a decoded image and a height above 0; otherwise the button keeps no icon.
        if (!image.isNull() && pictureHeight > 0) {
            image = image.scaledToHeight(pictureHeight, Qt::SmoothTransformation);
            picture->setIcon(QIcon(QPixmap::fromImage(image)));
            picture->setIconSize(image.size());
        }
        // At least 1 pixel, so a height of 0 never reaches the button.
        picture->setFixedHeight(std::max(pictureHeight, 1));
        QObject::connect(picture, &QPushButton::clicked, content,
                         [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
        layout->addWidget(picture, 1, Qt::AlignCenter);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("取消"), content);
        cancel->setObjectName(QStringLiteral("imageConfirmCancel"));
        auto* send = new QPushButton(QStringLiteral("发送"), content);
        send->setObjectName(QStringLiteral("imageConfirmSend"));
        row->addWidget(cancel);
        row->addWidget(send);
        layout->addLayout(row);
        QObject::connect(cancel, &QPushButton::clicked, content, [close] { close(std::nullopt); });
        QObject::connect(send, &QPushButton::clicked, content, [close, box, path] {
            // The popup can stay open after the chat is gone; then nothing is sent, but it still
            // closes.
            if (box && box->model()) {
                box->model()->sendImageMessage(box->conversation().conversationID,
                                               box->conversation().type, path);
            }
            close(std::nullopt);
        });
        return content;
    };
    auto showing = KUIKitWidePopup::showPopupWindow(builder, self, options);
    // The result is not waited for: the send button's handler does the sending, so this coroutine
    // can end while the popup is open.
    Q_UNUSED(showing);
}

// Opens the message search for this conversation with an empty keyword, filled at first with the
// newest stored messages. Tapping a result does nothing here.
void KIMUIKitTextFieldLayoutWide::showHistory() {
    if (!m_box || !m_box->model()) return;
    KIMUIKitSearchMsgDetail::Options search;
    search.conversation = historyConversation();
    search.keyword = QString();
    search.initMsgList = m_box->model()->newestStoredMessages(kHistoryInitialMessages);
    search.onTapConversation = [](const ChatConversation&, const ChatMessage&) {};
    search.autoFocus = true;
    KUIKitPopupOptions options;
    options.width = window()->width() / 2;
    options.height = window()->width() / 2;
    options.theme = currentTheme();
    auto builder = [search](KUIKitWidePopup::ClosePopup) -> QWidget* {
        auto* view = new KIMUIKitSearchMsgDetail(search);
        view->setObjectName(QStringLiteral("historySearch"));
        return view;
    };
    KUIKitWidePopup::showPopupWindow(builder, this, options);
}

// Needs a live m_box, which showHistory() checks. Without a record it builds the full ID from the
// plain one: 123 becomes c2c_123 with type 1 and userID 123, or group_123 with type 2. The groupID
// falls back to the plain ID when none is set.
ChatConversation KIMUIKitTextFieldLayoutWide::historyConversation() const {
    const KIMUIKitInputConversation& c = m_box->conversation();
    if (c.conversation) return *c.conversation;
    // Without the record the search still needs the conversation's full ID and its peer.
    ChatConversation made;
    const bool group = c.type == ConvType::group;
    made.conversationID =
        (group ? QStringLiteral("group_") : QStringLiteral("c2c_")) + c.conversationID;
    made.type = group ? 2 : 1;
    if (group) {
        made.groupID = c.groupID.value_or(c.conversationID);
    } else {
        made.userID = c.conversationID;
    }
    return made;
}

// ---- paste -------------------------------------------------------------------------------------

QString KIMUIKitTextFieldLayoutWide::pastedImageFolder() {
    return ScreenshotHelper::screenshotFolder();
}

QString KIMUIKitTextFieldLayoutWide::newPastedImagePath() {
    // A fresh UUID per paste gives each image its own file, so a second paste does not overwrite
    // one still waiting for confirmation.
    return QDir(pastedImageFolder())
        .filePath(QStringLiteral("paste_image_") +
                  QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png"));
}

// Collects a PNG and a text from the data and leaves the choice to handlePasteLogic(). PNG bytes
// are taken as they are; another image format is converted, and only if there were no PNG bytes.
// Null data gives neither, which for the clipboard leads to the repeated reads.
void KIMUIKitTextFieldLayoutWide::pasteFromMime(const QMimeData* mime, bool fromClipboard) {
    std::optional<QByteArray> png;
    std::optional<QString> text;
    if (mime) {
        if (mime->hasFormat(QStringLiteral("image/png"))) {
            const QByteArray bytes = mime->data(QStringLiteral("image/png"));
            if (!bytes.isEmpty()) png = bytes;
        }
        if (!png && mime->hasImage()) {
            const QImage image = qvariant_cast<QImage>(mime->imageData());
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // An image that is null or cannot be encoded leaves png unset, so a text in the same
            // data is pasted instead.
            if (!image.isNull() && image.save(&buffer, "PNG")) png = bytes;
        }
        if (mime->hasText()) text = mime->text();
    }
    handlePasteLogic(png, text, fromClipboard);
}

// An image wins over text: it is saved and confirmed, and the text beside it is ignored. Otherwise
// the text replaces the selection. The parameters are values because the coroutine may wait before
// it uses them.
QCoro::Task<> KIMUIKitTextFieldLayoutWide::handlePasteLogic(std::optional<QByteArray> png,
                                                            std::optional<QString> text,
                                                            bool retryClipboard) {
    QPointer<KIMUIKitTextFieldLayoutWide> self(this);
    if (png && !png->isEmpty()) {
        if (!QDir().mkpath(pastedImageFolder())) co_return;
        const QString path = newPastedImagePath();
        QFile file(path);
        // A file that cannot be opened or is only partly written ends the paste, so no broken
        // image is offered for sending.
        if (!file.open(QIODevice::WriteOnly) || file.write(*png) != png->size()) co_return;
        // Closing writes out buffered bytes; it must come before the next call, which reads the
        // image back by its path.
        file.close();
        sendImageWithConfirmation(path);
        co_return;
    }
    QString t = text.value_or(QString());
    // Starts at 1 because the caller has already read once: with kClipboardReads at 3 there would
    // be two more reads. It stops at the first text found and looks for text only, not for an
    // image.
    for (int attempt = 1; t.isEmpty() && retryClipboard && attempt < kClipboardReads; ++attempt) {
        // GCC 12: named locals before co_await (see README, Contributing)
        QCoro::Task<> waiting = Clock::sleep(kClipboardRetryMs);
        co_await waiting;
        if (!self) co_return;
        t = QGuiApplication::clipboard()->text();
    }
    if (!self || !self->m_box || t.isEmpty()) co_return;
    KIMUIKitInputEdit* edit = self->m_box->edit();
    // The caret may stand before or after the anchor, depending on the direction of selecting;
    // sorting them gives the range. Without a selection both are equal and the text is inserted
    // there.
    const int from = std::min(edit->caretOffset(), edit->anchorOffset());
    const int to = std::max(edit->caretOffset(), edit->anchorOffset());
    QString current = self->m_box->text();
    // The caret goes behind the pasted text: in hello with 2 to 5 selected, pasting XY gives heXY
    // with the caret at 4. Offsets that do not fit the text lead to appending at the end.
    if (from >= 0 && to <= current.size()) {
        current.replace(from, to - from, t);
        self->m_box->setText(current, from + static_cast<int>(t.size()));
    } else {
        current.append(t);
        self->m_box->setText(current);
    }
    // Called directly here, without waiting for the debounce timer.
    self->m_box->handleAtText();
    self->m_box->handleSendEditStatus(t, true);
}
