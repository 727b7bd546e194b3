/*
 * Lays out the message input for phones: a reply preview on top, a row with the text field or
 * voice button and two icon buttons, and an area below that makes room for the keyboard, emoji
 * panel or more panel. Taps, input-method reports and controller actions change a few flags;
 * updateBottom() then creates the panel needed, animates the area to targetBottomHeight() and
 * calls refresh(), which redraws from the flags, the model and the theme. Text changes resize the
 * field at once, while mention, typing and reply work waits for a debounce timer. The field itself
 * belongs to the box, which must have created it first.
 */
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field_layout/narrow.h"

#include "business_logic/kui_chat_separate_view_model.h"
#include "business_logic/kui_setting_model.h"
#include "clock.h"
#include "data_services/service_locator.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/utils/message_utils.h"
#include "ui/utils/optimize_utils.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_input_edit.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_more_panel.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_send_sound_message.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_sticker_panel.h"
#include "ui/views/KIMUIKitChat/KIMUIKitTextField/kim_uikit_text_field.h"
#include "ui/views/KIMUIKitChat/kim_uikit_input_text_field_controller.h"
#include "ui/widgets/tinted_svg.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// `side` is both width and height and should match the button's icon size: 28 for the emoji and
// more buttons, 18 for the reply's cancel button.
QIcon pictureNarrow(const QString& name, const QColor& color, int side = 28) {
    return QIcon(
        kuiTintedSvg(QStringLiteral(":/images/%1.svg").arg(name), QSize(side, side), color, 2.0));
}

// refresh() runs on every change of the chat's model: a sheet that did not change is not set
// again (setting one polishes the widget anew).
void setSheetNarrow(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// Sets both Text and WindowText because this serves two kinds of widget: a text edit paints with
// the first, a label with the second.
void setTextColoursNarrow(QWidget* widget, const QColor& text, const QColor& hint) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::PlaceholderText, hint);
    // Setting a palette sends a change event to the widget, so an equal one is skipped, as with
    // the style sheets.
    if (palette != widget->palette()) widget->setPalette(palette);
}

// `text` wrapped at `width`, cut after `maxLines` lines with an ellipsis on the last one.
QString elidedToLinesNarrow(const QString& text, const QFont& font, int width, int maxLines) {
    // A label that has not been laid out may have no width yet; nothing can be wrapped then, so
    // the text stays whole until a resize cuts it.
    if (width <= 0) return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(line);
        // One line beyond the limit is enough to know that the text overflows, so a very long
        // message is not laid out to its end.
        if (lines.size() > maxLines) break;
    }
    layout.endLayout();
    if (lines.size() <= maxLines) return text;
    // The last allowed line is elided together with all that follows it. With maxLines 2 and lines
    // starting at 0, 20 and 41, head is the first 20 characters and tail is everything from 20 on,
    // shortened to one width with an ellipsis.
    const QTextLine last = lines.at(maxLines - 1);
    const QString head = text.left(last.textStart());
    const QString tail =
        QFontMetrics(font).elidedText(text.mid(last.textStart()), Qt::ElideRight, width);
    return head + tail;
}

}  // namespace

// Builds the widgets from top to bottom, then connects the signals, and calls refresh() only at
// the end because that touches all of the widgets made here.
KIMUIKitTextFieldLayoutNarrow::KIMUIKitTextFieldLayoutNarrow(KIMUIKitInputTextField* box)
    : KIMUIKitState(box), m_box(box) {
    setObjectName(QStringLiteral("inputLayoutNarrow"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch comes first so that spare height goes above the reply bar and the input stays at
    // the bottom edge.
    layout->addStretch(1);

    m_replyBar = new QWidget(this);
    m_replyBar->setObjectName(QStringLiteral("replyPreview"));
    m_replyBar->setAttribute(Qt::WA_StyledBackground);
    auto* replyLayout = new QHBoxLayout(m_replyBar);
    m_replyText = new QLabel(m_replyBar);
    m_replyText->setObjectName(QStringLiteral("replyPreviewText"));
    m_replyText->setWordWrap(true);
    QFont replyFont = m_replyText->font();
    KUITextScale::setFont(m_replyText, replyFont, 14);
    // The preview is cut for one particular width, so eventFilter() has to see the label's resizes
    // and cut it again.
    m_replyText->installEventFilter(this);
    auto* clear = new QToolButton(m_replyBar);
    m_replyClear = clear;
    clear->setObjectName(QStringLiteral("replyPreviewCancel"));
    clear->setAutoRaise(true);
    clear->setIconSize(QSize(18, 18));
    connect(clear, &QToolButton::clicked, this, [this] {
        if (m_box && m_box->model()) m_box->model()->setRepliedMessage(std::nullopt);
    });
    replyLayout->addWidget(m_replyText, 1);
    replyLayout->addWidget(clear);
    layout->addWidget(m_replyBar);

    auto* row = new QWidget(this);
    row->setMinimumHeight(50);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(10, 6, 10, 6);
    rowLayout->setSpacing(10);
    KIMUIKitInputEdit* edit = box->edit();
    // The field is taken over from the box rather than created here; reparenting puts it in this
    // row, and the box keeps using the same object.
    edit->setParent(row);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font = edit->font();
    KUITextScale::setFont(edit, font, 16);
    edit->setSpanBuilder(DefaultSpecialTextSpanBuilder(true, false, box->customStickerPackages()));
    const int line = QFontMetrics(font).lineSpacing();
    edit->setMinimumHeight(line + 14);
    edit->setMaximumHeight(line * 4 + 14);
    edit->setFixedHeight(line + 14);
    // Mouse events of a scroll area arrive at its viewport, not at the edit itself, so the filter
    // that notices taps has to sit there.
    edit->viewport()->installEventFilter(this);
    rowLayout->addWidget(edit, 1);
    // Shares the field's place in the row with the same stretch; refresh() shows one of the two
    // according to m_voiceMode.
    m_voiceButton = new SendSoundMessage(
        box->conversation().conversationID,
        [this] {
            if (m_box) m_box->goDownBottom();
        },
        box->conversation().type, box->model(), row);
    m_voiceButton->hide();
    rowLayout->addWidget(m_voiceButton, 1);
    // Bare icons: a finger's tap leaves the pointer over the button while its panel is open,
    // and the style would frame it as hovered all that time.
    const QString bareButton =
        QStringLiteral("QToolButton{border:none;background:transparent;padding:0;}");
    m_emojiButton = new QToolButton(row);
    m_emojiButton->setObjectName(QStringLiteral("emojiButton"));
    m_emojiButton->setAutoRaise(true);
    m_emojiButton->setIconSize(QSize(28, 28));
    m_emojiButton->setStyleSheet(bareButton);
    connect(m_emojiButton, &QToolButton::clicked, this, [this] {
        // A muted user can't open the panel. The check is made at the tap, since the mute state
        // can change while the chat is open.
        if (isMuted() || !m_box) return;
        openEmojiPanel();
        m_box->goDownBottom();
    });
    rowLayout->addWidget(m_emojiButton);
    m_moreButton = new QToolButton(row);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setAutoRaise(true);
    m_moreButton->setIconSize(QSize(28, 28));
    m_moreButton->setStyleSheet(bareButton);
    connect(m_moreButton, &QToolButton::clicked, this, [this] {
        if (isMuted() || !m_box) return;
        openMore();
        m_box->goDownBottom();
    });
    rowLayout->addWidget(m_moreButton);
    layout->addWidget(row);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("inputBottomArea"));
    auto* bottomLayout = new QVBoxLayout(m_bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // The area starts closed. Its fixed height is what the animation drives, and the panels are
    // added to its layout when first opened.
    m_bottom->setFixedHeight(0);
    layout->addWidget(m_bottom);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kBottomAnimationMs);
    // The standard fast-out-slow-in curve.
    QEasingCurve fastOutSlowIn(QEasingCurve::BezierSpline);
    fastOutSlowIn.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    m_animation->setEasingCurve(fastOutSlowIn);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_bottom->setFixedHeight(v.toInt()); });

    m_debounce = new ClockTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kChangeDebounceMs);
    connect(m_debounce, &ClockTimer::timeout, this, &KIMUIKitTextFieldLayoutNarrow::onDebounced);
    connect(edit, &KIMUIKitInputEdit::tokenTextChanged, this,
            &KIMUIKitTextFieldLayoutNarrow::onTextChanged);
    connect(box->controller(), &KIMUIKitInputTextFieldController::changed, this, [this] {
        if (m_box && m_box->controller()->actionType() == ActionType::hideAllPanel) hideAllPanel();
    });
    // Backspace on an empty text drops the pending reply (the box's own key handler stays).
    edit->setKeyHandler([this](QKeyEvent* event) {
        // The text is handed over as it stands when the key arrives, before the box's own handler
        // acts on the key. That handler's result becomes the answer for every key, Backspace
        // included.
        if (!m_box) return false;
        if (event->key() == Qt::Key_Backspace) m_box->onDeleteText(m_box->text());
        return m_box->handleDesktopKeyEvent(event);
    });
    // The keyboard's rectangle can change many times while it slides in; debouncing stores the
    // height once it settles. The setting model is looked up when the save runs, so a missing one
    // just skips it.
    m_keyboardHeightSaver = OptimizeUtils::debounce<double>(
        [](double height) {
            if (auto* settings = serviceLocator.get<KUISettingModel>())
                settings->setKeyboardHeight(height);
        },
        std::chrono::milliseconds(kKeyboardHeightSaveMs));
    if (QInputMethod* im = QGuiApplication::inputMethod()) {
        // Both signals use the same report, which reads visibility and height afresh, so it does
        // not matter which one comes first. A hidden keyboard is reported with height 0.
        auto report = [this, im] {
            onKeyboardChanged(im->isVisible(),
                              im->isVisible() ? im->keyboardRectangle().height() : 0);
        };
        connect(im, &QInputMethod::visibleChanged, this, report);
        connect(im, &QInputMethod::keyboardRectangleChanged, this, report);
    }
    refresh();
    kimBuild();
}

void KIMUIKitTextFieldLayoutNarrow::onKeyboardChanged(bool visible, double inset) {
    // A hidden keyboard counts as 0 whatever inset is passed, and a negative inset is raised to 0,
    // so m_keyboardInset is not negative.
    m_keyboardInset = visible ? std::max(0.0, inset) : 0;
    if (visible != m_showKeyboard) m_showKeyboard = visible;
    updateBottom();
}

// Decides whether input is blocked. Without a box or model it is not. The mute of all members
// counts only in a group conversation; the self mute and the server's ban count in any type.
bool KIMUIKitTextFieldLayoutNarrow::isMuted() const {
    if (!m_box || !m_box->model()) return false;
    const KUIChatSeparateViewModel* model = m_box->model();
    // A missing member record or role becomes 0, which is not exempt from muting.
    const int role = model->selfMemberInfo() && model->selfMemberInfo()->role
                         ? *model->selfMemberInfo()->role
                         : 0;
    // These two roles are tested before any mute, so they can write even when one of the
    // conditions below holds.
    if (role == 400 || role == 300) return false;
    const bool group = m_box->conversation().type == ConvType::group;
    return (group && model->effectiveAllMuted()) || model->isSelfMuted() ||
           model->isForbiddenByServer();
}

// Applies the current state to the widgets and changes neither the panel flags nor the bottom
// height. That is why updateBottom() can end with it and any change can call it again.
void KIMUIKitTextFieldLayoutNarrow::refresh() {
    if (!m_box) return;
    KUIChatSeparateViewModel* model = m_box->model();
    const auto reply = model ? model->repliedMessage() : std::nullopt;
    m_replyBar->setVisible(reply.has_value());
    if (reply) {
        m_replyFullText = MessageUtils::getDisplayName(*reply) + QStringLiteral(":") +
                          MessageUtils::getAbstractMessageAsync(*reply);
        // Cut for the width the label has now. If showing the bar changes that width, the resize
        // event leads to a new cut from m_replyFullText, which keeps the full string for this.
        m_replyText->setText(elidedToLinesNarrow(m_replyFullText, m_replyText->font(),
                                                 m_replyText->width(), kReplyMaxLines));
    }
    const bool muted = isMuted();
    KIMUIKitInputEdit* edit = m_box->edit();
    edit->setReadOnly(muted);
    const bool group = m_box->conversation().type == ConvType::group;
    // An unmuted user gets no placeholder. When the mute of all members and a personal mute both
    // apply in a group, the text for the whole group wins.
    edit->setPlaceholderText(!muted ? QString()
                             : group && model && model->effectiveAllMuted()
                                 ? QStringLiteral("全员禁言中")
                                 : QStringLiteral("您被禁言"));
    const KIMUIKitNarrowColours colours = coloursFor(currentTheme(), muted);
    setSheetNarrow(
        this,
        QStringLiteral("#inputLayoutNarrow{background:%1;}").arg(colours.layoutBackground.name()));
    setSheetNarrow(
        m_replyBar,
        QStringLiteral("#replyPreview{background:%1;}").arg(colours.replyBackground.name()));
    setTextColoursNarrow(m_replyText, colours.replyText, colours.hint);
    setSheetNarrow(edit, QStringLiteral("QTextEdit{background:%1;color:%2;border-radius:4px;"
                                        "border:none;}")
                             .arg(colours.fieldBackground.name(), colours.text.name()));
    setTextColoursNarrow(edit, colours.text, colours.hint);
    m_replyClear->setIcon(pictureNarrow(QStringLiteral("cancel"), colours.icon, 18));
    // While the emoji panel is open the button shows a keyboard, because the next tap closes the
    // panel and returns to typing.
    m_emojiButton->setIcon(pictureNarrow(
        m_showEmojiPanel ? QStringLiteral("keyboard") : QStringLiteral("face"), colours.icon));
    m_moreButton->setIcon(pictureNarrow(QStringLiteral("add"), colours.icon));
    // Both conditions must hold: the chat's configuration allows the button, and m_showMoreButton
    // is set.
    m_moreButton->setVisible(m_box->chatConfig().showMorePanelButton && m_showMoreButton);
    edit->setVisible(!m_voiceMode);
    m_voiceButton->setVisible(m_voiceMode);
}

// Computes the height below the row from k, the saved keyboard height, b, the keyboard's current
// inset, p, the bottom padding, and H, the screen height. The keyboard takes precedence over an
// open panel; fractions are cut off.
int KIMUIKitTextFieldLayoutNarrow::bottomHeight(bool showKeyboard, bool panelOpen, int textLength,
                                                double k, double b, double p, double H) {
    if (showKeyboard) {
        // The larger of saved and current height is used: k 300 and b 250 give 300, b 336 gives
        // 336. With b still 0 the saved 300 is reserved before the keyboard has reported its size;
        // with both 0 the result is 0.
        if (b != 0) k = std::max(k, b);
        return static_cast<int>(k == 0 ? b : k);
    }
    // With nothing open only the padding remains, plus 25 from 46 code units of text on: with p 0,
    // a text of 45 gives 0 and one of 46 gives 25.
    if (!panelOpen) return static_cast<int>(textLength < 46 ? p : p + 25);
    // A panel takes the keyboard's height so that switching between them moves little. A saved
    // height below 200 is replaced by p + 248, and 40% of the screen is the limit: for H 800, k 0
    // gives 248 and k 400 gives 320.
    if (k < 200) k = p + 248;
    return static_cast<int>(std::min(k, 0.4 * H));
}

// Collects the inputs for bottomHeight() from the flags, settings, screen and text. An unsaved
// keyboard height counts as 0, and 800 stands in for the screen height when there is no screen.
int KIMUIKitTextFieldLayoutNarrow::targetBottomHeight() const {
    const KUISettingModel* settings = serviceLocator.get<KUISettingModel>();
    const double k = settings && settings->keyboardHeight() ? *settings->keyboardHeight() : 0;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const double H = s ? s->geometry().height() : 800;
    const int length = m_box ? static_cast<int>(m_box->text().size()) : 0;
    // No safe-area padding on the desktop platforms this runs on.
    const double p = 0;
    return std::max(0, bottomHeight(m_showKeyboard, m_showEmojiPanel || m_showMorePanel, length, k,
                                    m_keyboardInset, p, H));
}

void KIMUIKitTextFieldLayoutNarrow::animateBottomTo(int height) {
    const bool running = m_animation->state() == QAbstractAnimation::Running;
    // While running, the target is compared, not the height reached so far; otherwise each typed
    // character would restart the same movement. On the way to 248 and now at 100, a call with 248
    // changes nothing, while a call with 0 turns back from 100 without a jump.
    if (running ? m_animation->endValue().toInt() == height : m_bottom->height() == height) return;
    m_animation->stop();
    m_animation->setStartValue(m_bottom->height());
    m_animation->setEndValue(height);
    m_animation->start();
}

// Every change of the panel or keyboard flags that should show at once ends here. Panels are
// created when first opened and afterwards only shown or hidden, so they keep their state.
void KIMUIKitTextFieldLayoutNarrow::updateBottom() {
    if (!m_box) return;
    if (m_showEmojiPanel && !m_emojiPanel) {
        m_emojiPanel = new KIMUIKitStickerPanel(m_box->stickerPackages(), true, m_bottom);
        m_bottom->layout()->addWidget(m_emojiPanel);
        QPointer<KIMUIKitInputTextField> box(m_box);
        connect(m_emojiPanel, &KIMUIKitStickerPanel::sendPressed, this, [box] {
            if (box) box->onEmojiSubmitted();
        });
        connect(m_emojiPanel, &KIMUIKitStickerPanel::deletePressed, this, [box] {
            if (box) box->deleteStickerFromText();
        });
        // A code point above U+FFFF becomes two code units in the string, so the conversion goes
        // through fromUcs4 instead of a single QChar.
        connect(m_emojiPanel, &KIMUIKitStickerPanel::emojiChosen, this, [box](char32_t cp) {
            if (box) box->addStickerToText(QString::fromUcs4(&cp, 1));
        });
        connect(m_emojiPanel, &KIMUIKitStickerPanel::stickerChosen, this,
                [box](const QString& file) {
                    if (box) {
                        // Turns the sticker's file name into the text token: "smile.png" has
                        // ".png" at 5, so the token is "[smile]". Without ".png" indexOf gives -1,
                        // and left(-1) returns the whole name.
                        box->addStickerToText(QStringLiteral("[") +
                                              file.left(file.indexOf(QStringLiteral(".png"))) +
                                              QStringLiteral("]"));
                    }
                });
        connect(m_emojiPanel, &KIMUIKitStickerPanel::customFaceChosen, this,
                [box](int index, const QString& path) {
                    if (box) box->onCustomEmojiFaceSubmitted(index, path);
                });
    }
    if (m_showMorePanel && !m_morePanel) {
        m_morePanel =
            new MorePanel(m_box->conversation().conversationID, m_box->conversation().type,
                          m_box->morePanelConfig(), m_box->model(), m_bottom);
        m_bottom->layout()->addWidget(m_morePanel);
    }
    if (m_emojiPanel) m_emojiPanel->setVisible(m_showEmojiPanel);
    // Only one panel may be visible in the shared area; if both flags were set, the emoji panel
    // would win.
    if (m_morePanel) m_morePanel->setVisible(!m_showEmojiPanel && m_showMorePanel);
    // An inset of 0 is not saved, as it would replace a useful height that bottomHeight() needs
    // before the keyboard reports.
    if (m_showKeyboard && m_keyboardInset != 0 && m_keyboardHeightSaver)
        m_keyboardHeightSaver(m_keyboardInset);
    animateBottomTo(targetBottomHeight());
    refresh();
}

void KIMUIKitTextFieldLayoutNarrow::setVoiceMode(bool on) {
    m_voiceMode = on;
    refresh();
}

// Toggles between emoji panel and keyboard, and closes the more panel and voice mode either way.
// onCursorChange() comes first, while the field still has its focus and caret.
void KIMUIKitTextFieldLayoutNarrow::openEmojiPanel() {
    if (!m_box) return;
    m_box->onCursorChange();
    // Reads the flag before it is flipped below: an open panel is about to close, so the keyboard
    // returns and the field gets focus; a closed one is about to open, so the keyboard goes.
    m_showKeyboard = m_showEmojiPanel;
    if (m_showEmojiPanel) {
        m_box->edit()->setFocus();
    } else {
        m_box->edit()->clearFocus();
    }
    m_showMorePanel = false;
    m_voiceMode = false;
    m_showEmojiPanel = !m_showEmojiPanel;
    updateBottom();
}

void KIMUIKitTextFieldLayoutNarrow::openMore() {
    if (!m_box) return;
    // Only opening gives up the focus and the remembered caret. Closing with a second tap leaves
    // both alone and does not bring the keyboard back.
    if (!m_showMorePanel) {
        m_box->edit()->clearFocus();
        m_box->setCurrentCursor(std::nullopt);
    }
    m_showKeyboard = false;
    m_showEmojiPanel = false;
    m_voiceMode = false;
    m_showMorePanel = !m_showMorePanel;
    updateBottom();
}

// Focus is dropped even when nothing is open, but the layout is updated only if a flag really
// changes. Voice mode is not touched.
void KIMUIKitTextFieldLayoutNarrow::hideAllPanel() {
    if (m_box) m_box->edit()->clearFocus();
    if (m_showKeyboard || m_showMorePanel || m_showEmojiPanel) {
        m_showKeyboard = false;
        m_showMorePanel = false;
        m_showEmojiPanel = false;
        updateBottom();
    }
}

// Resizes the field immediately so that the new line is visible while typing, and leaves the
// costlier work to onDebounced().
void KIMUIKitTextFieldLayoutNarrow::onTextChanged() {
    m_debounce->start();
    if (m_box) {
        const int line = QFontMetrics(m_box->edit()->font()).lineSpacing();
        // Whole lines, limited to 1 to 4. With a line spacing of 20 and a document height of 48,
        // 48 / 20 gives 2 lines and a field of 54; longer texts stop at 94. The inner max prevents
        // a division by zero.
        const int lines = std::clamp(
            static_cast<int>(m_box->edit()->document()->size().height()) / std::max(line, 1), 1, 4);
        m_box->edit()->setFixedHeight(line * lines + 14);
        // A long text takes a little more room below the row.
        animateBottomTo(targetBottomHeight());
    }
}

void KIMUIKitTextFieldLayoutNarrow::onDebounced() {
    if (!m_box) return;
    // The text is read once, before handleAtText(), so the steps after it judge the same string
    // whatever that call does to the field.
    const QString text = m_box->text();
    m_box->handleAtText();
    m_box->handleSendEditStatus(text, true);
    if (text.isEmpty()) m_box->handleSoftKeyBoardDelete();
    // Clearing the text brings the more button back; the refresh() below makes it visible.
    if (text.isEmpty()) m_showMoreButton = true;
    refresh();
}

// Watches the reply label and the field's viewport. It consumes nothing itself and passes the
// event to the base class, so a tap can still place the caret.
bool KIMUIKitTextFieldLayoutNarrow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_replyText && event->type() == QEvent::Resize) {
        m_replyText->setText(elidedToLinesNarrow(m_replyFullText, m_replyText->font(),
                                                 m_replyText->width(), kReplyMaxLines));
    }
    // A tap on the field brings the keyboard back in place of the panels.
    if (m_box && watched == m_box->edit()->viewport() &&
        event->type() == QEvent::MouseButtonPress && !isMuted()) {
        // The keyboard flag is set before the panels close, so the area moves straight from panel
        // height to keyboard height instead of collapsing first. With no panel open, no update is
        // started here.
        m_showKeyboard = true;
        m_box->goDownBottom();
        if (m_showEmojiPanel || m_showMorePanel) {
            m_showEmojiPanel = false;
            m_showMorePanel = false;
            updateBottom();
        }
    }
    return KIMUIKitState::eventFilter(watched, event);
}

bool KIMUIKitTextFieldLayoutNarrow::isDarkTheme(const KUITheme& theme) {
    // A theme counts as dark when its app bar text is white. Comparing rgb() ignores alpha and the
    // way the colour was specified; a theme without that colour is light.
    return theme.appbarTextColor && theme.appbarTextColor->rgb() == QColor(Qt::white).rgb();
}

// The dark set is fixed and takes nothing from the theme, while the light set prefers the theme's
// colours and falls back to constants. In both, `muted` changes only the field's background.
KIMUIKitNarrowColours KIMUIKitTextFieldLayoutNarrow::coloursFor(const KUITheme& theme, bool muted) {
    if (isDarkTheme(theme)) {
        return {
            .layoutBackground = QColor(0x2B, 0x2B, 0x2B),
            .fieldBackground = muted ? QColor(0x24, 0x24, 0x24) : QColor(0x3A, 0x3A, 0x3A),
            .text = QColor(0xE8, 0xE8, 0xE8),
            .hint = QColor(0x9A, 0x9A, 0x9A),
            .icon = QColor(0xE0, 0xE0, 0xE0),
            .replyBackground = QColor(0x33, 0x33, 0x33),
            .replyText = QColor(0xC8, 0xC8, 0xC8),
            .panelBackground = QColor(0x23, 0x23, 0x23),
        };
    }
    return {
        .layoutBackground = QColor(0xF5, 0xF6, 0xF8),
        .fieldBackground = muted ? theme.weakBackgroundColor.value_or(QColor(0xEE, 0xF0, 0xF3))
                                 : theme.white.value_or(Qt::white),
        .text = theme.darkTextColor.value_or(QColor(0x33, 0x33, 0x33)),
        .hint = theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99)),
        .icon = QColor(0x33, 0x33, 0x33),
        .replyBackground = QColor(0xF5, 0xF6, 0xF8),
        .replyText = theme.weakTextColor.value_or(QColor(0x99, 0x99, 0x99)),
        .panelBackground = theme.weakBackgroundColor.value_or(Qt::white),
    };
}

void KIMUIKitTextFieldLayoutNarrow::mousePressEvent(QMouseEvent* event) {
    // By default a widget passes an unhandled press on to its parent; accepting it, and the
    // release below, keeps taps on the input area from reaching what lies behind.
    event->accept();
}

void KIMUIKitTextFieldLayoutNarrow::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void KIMUIKitTextFieldLayoutNarrow::kuiBuild(const KUIKitBuildValue&) {
    // The build value is not needed, as refresh() reads the theme and model itself.
    refresh();
}
