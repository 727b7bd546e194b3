/*
 * Supplies the login pages' colours and fonts, and a spinner driven by an endless animation. Each
 * animation step stores an angle and asks for a repaint, and paintEvent() draws the arc from that
 * angle.
 */
#include "login_style.h"

#include "src/provider/default_theme_data.h"

#include <QPainter>
#include <QVariantAnimation>

namespace LoginStyle {

const QStringList& fontFamilies() {
    static const QStringList kFamilies{QStringLiteral("Microsoft YaHei"),
                                       QStringLiteral("Noto Sans CJK SC")};
    return kFamilies;
}

QColor themeColor(const QString& slot, QRgb fallback) {
    const QColor colour = DefaultThemeData::instance().theme().value(slot);
    // fromRgba() keeps the fallback's alpha, so 0x80000000 stays half transparent.
    return colour.isValid() ? colour : QColor::fromRgba(fallback);
}

QString css(const QColor& colour) {
    return colour.name(QColor::HexArgb);
}

QFont uiFont(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

}  // namespace LoginStyle

LoginSpinner::LoginSpinner(QWidget* parent, const QColor& colour, int side, qreal penWidth,
                           int inset)
    : QWidget(parent),
      m_colour(colour),
      m_penWidth(penWidth),
      m_inset(inset),
      m_animation(new QVariantAnimation(this)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(900);
    // Repeats until stopped; 360 and 0 degrees look the same, so the restart does not show.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toReal();
        update();
    });
}

void LoginSpinner::showEvent(QShowEvent*) {
    m_animation->start();
}

void LoginSpinner::hideEvent(QHideEvent*) {
    // A hidden spinner would otherwise go on ticking and asking for repaints.
    m_animation->stop();
}

void LoginSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_colour, m_penWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(m_inset, m_inset, -m_inset, -m_inset);
    // Qt angles are in 1/16 degree, counter-clockwise.
    p.drawArc(r, int(-m_angle * 16), 270 * 16);
}
