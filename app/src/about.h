#pragma once

#include <QWidget>

// "关于我们": the version row (five quick taps open the app lock settings) and the update check.
// The version shown is the one the update check compares: the program's own.
class About : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTapGapMs = 1000;
    static constexpr int kTapsToOpen = 5;

    explicit About(QWidget* parent = nullptr);

    // One tap on the version row; true when it opened the app lock settings.
    bool tapVersion();
    int tapCount() const { return m_tapCount; }
    QString versionText() const;

private:
    int m_tapCount = 0;
    qint64 m_lastTapMs = 0;
};
