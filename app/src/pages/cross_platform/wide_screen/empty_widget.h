#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The placeholder of an empty details area: the empty-box picture and, when given, a title and a
// subtitle under it, centred on the weak background.
class EmptyWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageWidth = 100;
    static constexpr int kTitleGap = 50;
    static constexpr int kSubtitleGap = 10;

    explicit EmptyWidget(const QString& title = {}, const QString& subtitle = {},
                         QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

private:
    void applyTheme();

    QString m_title;
    QString m_subtitle;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
};
