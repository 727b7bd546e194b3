#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

// "字体大小": a preview bubble and a slider of the eight chat text sizes, 12 to 26; every step
// is stored in LocalSetting at once.
class FontSettingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultSize = 16;

    explicit FontSettingPage(QWidget* parent = nullptr);

    // The label of a size; "标准" for a size that is not one of the eight.
    static QString labelForFontSize(double size);
    static const QList<double>& fontSizes();
    static const QStringList& fontLabels();

    QSlider* slider() const { return m_slider; }
    QLabel* sizeLabel() const { return m_label; }
    QLabel* preview() const { return m_preview; }

private:
    void refresh();

    QWidget* m_card = nullptr;
    QList<QLabel*> m_ends;
    QLabel* m_preview;
    QSlider* m_slider;
    QLabel* m_label;
};
