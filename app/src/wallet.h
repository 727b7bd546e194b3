#pragma once

#include <QWidget>

// "钱包": a fixed wallet layout with zero balances; it calls no server and none of its controls
// does anything.
class WalletPage : public QWidget {
    Q_OBJECT
public:
    explicit WalletPage(QWidget* parent = nullptr);
};
