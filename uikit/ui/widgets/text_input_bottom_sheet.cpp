#include "ui/widgets/text_input_bottom_sheet.h"

#include "base_widgets/drop_shadow.h"
#include "theme/kui_default_colors.h"
#include "ui/utils/kui_kit_screen_utils.h"
#include "ui/utils/kui_text_scale.h"
#include "ui/widgets/drag_widget.h"
#include "ui/widgets/modal_route.h"
#include "ui/widgets/overlay_entry.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kButtonWidth = 84;
constexpr int kButtonRadius = 5;
// The phone's on-screen keyboard never covers a desktop window: only the fixed 30 remains.
constexpr int kKeyboardHeight = 0;

QPointer<KUIKitOverlayEntry> g_card;

QString translateTextInputBottomSheet(const char* text) {
    return QCoreApplication::translate("TextInputBottomSheet", text);
}

// The editor's scroller: as tall as the editor wants while that fits, scrolling when its host
// gives it less (a short window).
class InputScroll : public QScrollArea {
public:
    explicit InputScroll(QWidget* content) {
        setObjectName(QStringLiteral("textInputScroll"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The card's or sheet's own fill shows through.
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        content->setAutoFillBackground(false);
        setWidget(content);
    }

    QSize sizeHint() const override {
        // The whole editor, not QScrollArea's capped guess.
        return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
    QSize minimumSizeHint() const override {
        const QSize hint = sizeHint();
        return QSize(hint.width(), qMin(hint.height(), kMinimumHeight));
    }

private:
    static constexpr int kMinimumHeight = 60;
};

// The desktop card: fill, border, corners 8 and a grey shadow. Its bottom stays inside the
// window; the editor scrolls when that leaves it too little room.
class InputCard : public QWidget {
public:
    InputCard(const KUITheme& theme, QWidget* parent = nullptr)
        : QWidget(parent),
          m_fill(theme.wideBackgroundColor.value_or(Qt::white)),
          m_border(theme.weakBackgroundColor.value_or(QColor::fromRgba(KUIColors::kBorderGrey))) {
        setObjectName(QStringLiteral("textInputCard"));
        setFixedWidth(TextInputBottomSheet::kCardWidth);
        DropShadow::Spec shadow;
        shadow.color = QColor::fromRgba(KUIColors::kMidGrey);
        shadow.offset = QPointF(5, 5);
        shadow.blurRadius = 10;
        shadow.cornerRadius = 8;
        DropShadow::attach(this, shadow);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
            parentWidget()->removeEventFilter(this);
        } else if (event->type() == QEvent::ParentChange && parentWidget()) {
            parentWidget()->installEventFilter(this);
            fitInHost();
        } else if (event->type() == QEvent::Move) {
            fitInHost();
        }
        return QWidget::event(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) fitInHost();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(m_fill);
        painter.setPen(QPen(m_border, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }

private:
    static constexpr int kMinimumHeight = 80;

    void fitInHost() {
        const QWidget* host = parentWidget();
        if (!host || host->height() <= 0) return;
        const int room = qMax(kMinimumHeight, host->height() - y());
        if (room == maximumHeight()) return;
        setMaximumHeight(room);
        // The drag area places the card again.
        updateGeometry();
    }

    QColor m_fill;
    QColor m_border;
};

// The phone sheet: the window's width, white, rounded at the top.
class InputSheet : public QWidget {
public:
    explicit InputSheet(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("textInputSheet"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 12), 12, 12);
    }
};

// Closes the editor that `content` belongs to: the desktop card when one is open, else the sheet.
void closeEditor(QWidget* content) {
    if (g_card) {
        g_card->remove();
        g_card = nullptr;
        return;
    }
    for (QWidget* w = content; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<KUIKitModalRoute*>(w)) {
            route->close();
            return;
        }
    }
}

QPushButton* makeButton(const QString& objectName, const QString& text, const QColor& fill,
                        const QColor& textColor, bool bordered, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(34);
    KUITextScale::setStyleSheet(
        button,
        QStringLiteral("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px;"
                       " font-size: 14px; }")
            .arg(fill.name(QColor::HexArgb), textColor.name(QColor::HexArgb),
                 bordered ? QStringLiteral("1px solid #DCDFE6") : QStringLiteral("none"))
            .arg(kButtonRadius));
    return button;
}

}  // namespace

QPoint TextInputBottomSheet::defaultOffset(int height) {
    // The window's height for both coordinates.
    return QPoint(height / 2 + 20, height / 2 - 100);
}

QWidget* TextInputBottomSheet::openCard() {
    return g_card;
}

void TextInputBottomSheet::showTextInputBottomSheet(QWidget* context,
                                                    std::function<void(const QString&)> onSubmitted,
                                                    const KUITheme& theme, const QString& tips,
                                                    const QString& title,
                                                    std::optional<QPoint> initOffset,
                                                    std::optional<QString> initText) {
    if (!context) return;
    if (KUIKitScreenUtils::getFormFactor(context) != DeviceType::Desktop) {
        auto* sheet = new InputSheet;
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* content =
            inputBoxContent(context, initText, std::move(onSubmitted), theme, tips, title, false);
        content->setParent(sheet);
        layout->addWidget(content);
        KUIKitModalRoute::Options options;
        options.placement = KUIKitModalRoute::Placement::bottom;
        KUIKitModalRoute::open(context, sheet, options);
        if (auto* field = content->findChild<QLineEdit*>(QStringLiteral("textInputField"))) {
            field->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // The open card keeps its own callback.
    if (g_card) return;
    auto* card = new InputCard(theme);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(2, 2, 2, 2);
    QWidget* content =
        inputBoxContent(context, initText, std::move(onSubmitted), theme, tips, title, true);
    content->setParent(card);
    layout->addWidget(content);
    const int height = context->window()->height();
    auto* area = new KUIKitDragArea(card, initOffset.value_or(defaultOffset(height)), []() {
        if (g_card) g_card->remove();
        g_card = nullptr;
    });
    g_card = KUIKitOverlayEntry::insert(context, area);
    if (auto* field = content->findChild<QLineEdit*>(QStringLiteral("textInputField"))) {
        field->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* TextInputBottomSheet::inputBoxContent(QWidget* context, std::optional<QString> initText,
                                               std::function<void(const QString&)> onSubmitted,
                                               const KUITheme& theme, const QString& tips,
                                               const QString& title, bool isShowCancel) {
    const bool desktop = KUIKitScreenUtils::getFormFactor(context) == DeviceType::Desktop;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("textInputContent"));
    auto* scroll = new InputScroll(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, desktop ? 16 : kKeyboardHeight + 30);
    column->setSpacing(10);

    auto* heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("textInputTitle"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Medium);
    KUITextScale::setFont(heading, headingFont, 16);
    column->addWidget(heading);

    auto* divider = new QWidget(content);
    divider->setObjectName(QStringLiteral("textInputDivider"));
    divider->setFixedHeight(2);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, theme.weakDividerColor.value_or(
                                                  QColor::fromRgba(KUIColors::kWeakDivider)));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    auto* field = new QLineEdit(content);
    field->setObjectName(QStringLiteral("textInputField"));
    field->setText(initText.value_or(QString()));
    field->setMinimumHeight(34);
    field->setFocus(Qt::OtherFocusReason);
    column->addWidget(field);

    auto* tipsLabel = new QLabel(tips, content);
    tipsLabel->setObjectName(QStringLiteral("textInputTips"));
    tipsLabel->setFixedHeight(40);
    QFont tipsFont = tipsLabel->font();
    KUITextScale::setFont(tipsLabel, tipsFont, 12);
    QPalette tipsPalette = tipsLabel->palette();
    tipsPalette.setColor(QPalette::WindowText, QColor::fromRgba(KUIColors::kMidGrey));
    tipsLabel->setPalette(tipsPalette);
    column->addWidget(tipsLabel);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(desktop ? 20 : 12);
    const QColor cardFill = theme.wideBackgroundColor.value_or(Qt::white);
    const QColor darkText = theme.darkTextColor.value_or(QColor::fromRgba(KUIColors::kDarkText));
    const QColor primary = theme.primaryColor.value_or(QColor::fromRgba(KUIColors::kPrimary));
    QPushButton* cancel = nullptr;
    if (isShowCancel) {
        cancel =
            makeButton(QStringLiteral("textInputCancel"), translateTextInputBottomSheet("取消"),
                       cardFill, darkText, true, content);
    }
    QPushButton* submit = makeButton(
        QStringLiteral("textInputSubmit"),
        desktop ? translateTextInputBottomSheet("保存") : translateTextInputBottomSheet("确定"),
        primary, Qt::white, false, content);
    if (desktop) {
        buttons->addStretch(1);
        if (cancel) {
            cancel->setFixedWidth(kButtonWidth);
            buttons->addWidget(cancel);
        }
        submit->setFixedWidth(kButtonWidth);
        buttons->addWidget(submit);
    } else {
        if (cancel) buttons->addWidget(cancel, 1);
        buttons->addWidget(submit, 1);
    }
    column->addLayout(buttons);

    const QPointer<QWidget> guard(content);
    auto submitText = [guard, field, onSubmitted]() {
        if (!guard) return;
        const QString text = field->text();
        if (onSubmitted) onSubmitted(text);
        if (guard) closeEditor(guard);
    };
    QObject::connect(submit, &QPushButton::clicked, content, submitText);
    QObject::connect(field, &QLineEdit::returnPressed, content, submitText);
    if (cancel) {
        QObject::connect(cancel, &QPushButton::clicked, content, [guard]() {
            if (guard) closeEditor(guard);
        });
    }
    return scroll;
}
