// The bare window that Lumora's start-up cost is measured against: a QMainWindow with one
// widget, printing its CPU time since exec (user + system, /proc/self/stat) at its first paint,
// then quitting. See scripts/startup-cpu.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

long long processCpuMs() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0) return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

class FirstPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (m_reported) return;
        m_reported = true;
        QTimer::singleShot(0, qApp, []() {
            std::printf("startup-cpu-ms %lld\n", processCpuMs());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

private:
    bool m_reported = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new FirstPaint);
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
