#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

// Look of the login and account-switch pages: colours of the current colour set and the
// application's fonts.
namespace LoginStyle {

// The application's font family list.
const QStringList& fontFamilies();

// A colour of the current colour set, or `fallback` when the set lacks it.
QColor themeColor(const QString& slot, QRgb fallback);

// "#aarrggbb" for style sheets.
QString css(const QColor& colour);

// The application's font at a pixel size.
QFont uiFont(int pixelSize, bool bold = false);

}  // namespace LoginStyle

// A ring that turns while shown (purely visual): `side` pixels, drawn with a round pen of
// `penWidth`, `inset` pixels inside its edge.
class LoginSpinner : public QWidget {
    Q_OBJECT
public:
    LoginSpinner(QWidget* parent, const QColor& colour, int side, qreal penWidth, int inset);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    qreal m_penWidth;
    int m_inset;
    QVariantAnimation* m_animation;
    qreal m_angle = 0;
};
