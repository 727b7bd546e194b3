#pragma once

#include "base_widgets/kim_uikit_stateless_widget.h"

#include <QList>
#include <QString>

class QLabel;
class QPainter;

// A titled block of results: a full-width white block with the folder name (14 px, weak text
// colour) over a thin divider, then its rows, and 16 px of space below the block.
//
// Result lists paint folders as rows of their own (header, rows, space) through paintHeader();
// the widget form holds a few child views.
class KIMUIKitSearchFolder : public KIMUIKitStatelessWidget {
    Q_OBJECT
public:
    static constexpr int kBottomSpace = 16;
    static constexpr int kHeaderTextPx = 14;

    KIMUIKitSearchFolder(const QString& folderName, const QList<QWidget*>& children,
                         QWidget* parent = nullptr);

    const QString& folderName() const { return m_folderName; }

    static int headerHeight(const QFont& base, bool desktop);
    static void paintHeader(QPainter& painter, const QRect& rect, const QString& folderName,
                            const KUITheme& theme, bool desktop);

protected:
    void kuiBuild(const KUIKitBuildValue& value) override;

private:
    QString m_folderName;
    QWidget* m_block;
    QLabel* m_header;
    QWidget* m_divider;
};
