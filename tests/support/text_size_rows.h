#pragma once

#include <QTest>

// A data column "fontSize" with the three sizes every screen is looked at in: the smallest,
// the default and the largest of the font-size page.
inline void addTextSizeRows() {
    QTest::addColumn<double>("fontSize");
    for (const double size : {12.0, 16.0, 26.0}) QTest::addRow("font size %d", int(size)) << size;
}
