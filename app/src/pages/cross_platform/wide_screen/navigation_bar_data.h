#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// One entry of a navigation bar, shared by the desktop left bar and the phone bottom bar. Views
// are builders, so each bar makes its own copies under its own parents.
struct NavigationBarData {
    using ViewBuilder = std::function<QWidget*(QWidget* parent)>;

    ViewBuilder icon;          // shown while the entry is not selected
    ViewBuilder selectedIcon;  // shown while it is
    QString title;
    ViewBuilder page;          // the tab's page; only the phone home fills it
    std::optional<int> index;  // the tab index; only the left bar fills it
};
