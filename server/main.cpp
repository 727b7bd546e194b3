#include "demo/demo_seed.h"
#include "lumora_server.h"
#include "server_config.h"

#include <QCoreApplication>
#include <QTextStream>

#include <sys/resource.h>

namespace {

// Every connection is a descriptor; the common soft limit of 1,024 is far below what the
// kernel allows the process (the hard limit), so the server takes what it may.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char* argv[]) {
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumora-server"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString error;
    auto config =
        lumora::server::ServerConfig::fromArguments(QCoreApplication::arguments(), &error);
    if (!config) {
        err << error << Qt::endl;
        return 2;
    }
    lumora::server::LumoraServer server(*config);
    if (!server.start(&error)) {
        err << "lumora-server: " << error << Qt::endl;
        return 1;
    }
    out << "REST API and media: " << server.restBaseUrl() << "/api/v1/" << Qt::endl;
    out << "Chat service:       " << server.chatUrl().toString() << Qt::endl;
    if (config->testApi)
        out << "Test API:           " << server.restBaseUrl() << "/test/" << Qt::endl;
    if (config->demo) {
        for (const QString& line : lumora::server::DemoSeed::summary()) out << line << Qt::endl;
    }
    return app.exec();
}
