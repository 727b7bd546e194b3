/*
 * Builds the form from top to bottom: the bar stays in place above a scroll area whose single
 * column holds the boxes. makeBox() makes each box with its caption, and the constructor appends
 * the input to that box's row. The view does not read or check the fields; owners reach them
 * through the accessors and add their buttons with addButton().
 */
#include "service_form_view.h"

#include "app_style.h"
#include "page_app_bar.h"
#include "switch_button.h"
#include "theme/kui_default_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The returned box always has a QHBoxLayout with the caption in it; callers append their widgets
// to that layout, and the cast for the default box relies on its type.
QFrame* makeBox(QWidget* parent, const QString& label) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("formBox"));
    box->setFixedHeight(56);
    // The #formBox selector keeps the background and radius from spreading to the widgets inside
    // the box.
    box->setStyleSheet(QStringLiteral("#formBox { background: %1; border-radius: 10px; }")
                           .arg(AppStyle::cssRgb(KUIColors::kWhite)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(8);
    auto* caption = new QLabel(label, box);
    AppStyle::setFont(caption, 16);
    caption->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppStyle::cssRgb(AppStyle::kSignInInk)));
    layout->addWidget(caption);
    return box;
}

}  // namespace

ServiceFormView::ServiceFormView(const QString& title, const QString& remarkHint,
                                 const QString& idHint, QWidget* parent)
    : QWidget(parent), m_appBar(new PageAppBar(title, PageAppBar::Style::signIn, this)) {
    setObjectName(QStringLiteral("serviceForm"));
    // A QWidget subclass does not draw its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#serviceForm { background: %1; }")
                      .arg(AppStyle::css(AppStyle::weakBackground())));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(m_appBar);

    auto* scroll = new QScrollArea(this);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    QWidget* column = AppStyle::centredColumn(scroll, QStringLiteral("serviceFormCanvas"),
                                              AppStyle::css(AppStyle::weakBackground()));
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(16, 16, 16, 24);
    m_column->setSpacing(12);
    // The scroll area takes all the height left under the bar.
    root->addWidget(scroll, 1);

    QFrame* remarkBox = makeBox(column, tr("备注: "));
    m_remark = AppStyle::formField(remarkBox, QStringLiteral("remarkInput"), remarkHint);
    remarkBox->layout()->addWidget(m_remark);
    m_column->addWidget(remarkBox);

    QFrame* idBox = makeBox(column, tr("服务 ID: "));
    m_id = AppStyle::formField(idBox, QStringLiteral("serviceIdInput"), idHint);
    idBox->layout()->addWidget(m_id);
    idBox->layout()->addWidget(AppStyle::scanButton(idBox, QStringLiteral("scanButton")));
    m_column->addWidget(idBox);

    QFrame* defaultBox = makeBox(column, tr("设为默认"));
    // Pushes the switch to the right edge.
    static_cast<QHBoxLayout*>(defaultBox->layout())->addStretch(1);
    m_default = new SwitchButton(SwitchButton::Kind::formField, defaultBox);
    m_default->setObjectName(QStringLiteral("defaultSwitch"));
    defaultBox->layout()->addWidget(m_default);
    m_column->addWidget(defaultBox);

    m_column->addSpacing(12);
    // Keeps the content at the top and must stay the last item, because addButton() inserts just
    // before it.
    m_column->addStretch(1);
}

void ServiceFormView::addButton(QWidget* button) {
    button->setParent(m_column->parentWidget());
    // The column starts with five items (three boxes, the spacing and the stretch), so the first
    // button goes in at index 4 and the next at 5, which keeps the buttons in call order.
    m_column->insertWidget(m_column->count() - 1, button);
}
