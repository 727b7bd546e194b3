#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One server line as the page shows it.
struct RouteLine {
    QString name;
    std::optional<QString> url;  // absent when the server sent none
    bool isCurrent = false;
    QString latency;  // "测试中..." until measured, then e.g. "42ms"
    bool hasTopMargin = false;
};

// Lists the server lines, measures each line's latency with the ping, and stores the line the
// user (or the automatic choice) picked in `selected_interface` / `selected_interface_url`.
// Returns no result to its opener.
class RouteSelectionPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTesting = QStringLiteral("测试中...");
    static constexpr qint64 kFailedLatencyMs = 9999;

    explicit RouteSelectionPage(QWidget* parent = nullptr);
    ~RouteSelectionPage() override;

    int tab() const { return m_tab; }
    bool isBusy() const { return m_busy; }
    const QList<RouteLine>& lines() const { return m_lines; }

    // The lowest parsable latency among `lines` and the positions of every line that has it
    // (empty when no line has been measured).
    static QList<int> lowestLatencyGroup(const QList<RouteLine>& lines);

Q_SIGNALS:
    // After every change of the list, the marks, the tab or the busy state.
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> refreshInterfaces();
    static QCoro::Task<qint64> testLatency(QString url);
    QCoro::Task<> selectRoute(QString name);
    QCoro::Task<> autoSelectLowestLatency();
    static QString localSelectedInterface();
    static void saveLocalSelectedInterface(const QString& name, const QString& url);

    void setTab(int tab);
    void rebuild();
    void rebuildList();

    int m_tab = 0;
    bool m_busy = false;
    bool m_started = false;
    QList<RouteLine> m_lines;

    QPushButton* m_manualTab = nullptr;
    QPushButton* m_autoTab = nullptr;
    QWidget* m_refreshBar = nullptr;
    QLabel* m_refreshIcon = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_refreshText = nullptr;
    QWidget* m_listHost = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_tabBar = nullptr;
    QBoxLayout* m_tabPadding = nullptr;
    int m_sidePadding = 40;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
