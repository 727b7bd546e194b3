#include "data_services/service_locator.h"
#include "test_main.h"

#include <QStringList>
#include <QTest>

#include <memory>

namespace {

QStringList g_events;

class Service {
public:
    virtual ~Service() = default;
    virtual QString name() const = 0;
};

// Implementation of an interface key; records its life.
class ServiceImpl : public Service {
public:
    explicit ServiceImpl(QString n) : m_name(std::move(n)) { g_events << "make " + m_name; }
    ~ServiceImpl() override { g_events << "drop " + m_name; }
    QString name() const override { return m_name; }

private:
    QString m_name;
};

// A second base ahead of the key's, so that the key's sub-object sits at an offset.
struct Padding {
    virtual ~Padding() = default;
    qint64 padding[4] = {};
};
class OffsetImpl : public Padding, public Service {
public:
    QString name() const override { return QStringLiteral("offset"); }
};

// Fetches what was registered before it, as the kit's constructors do.
class Dependent {
public:
    Dependent(const ServiceLocator& locator) : m_service(locator.get<Service>()) {
        g_events << "make dependent";
    }
    ~Dependent() {
        // Destroyed first, so what it was built on still exists.
        g_events << "drop dependent using " + (m_service ? m_service->name() : QString("nothing"));
    }

private:
    Service* m_service;
};

}  // namespace

class KitLocatorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { g_events.clear(); }

    void emptyLocatorGivesNothing() {
        ServiceLocator locator;
        QCOMPARE(locator.get<Service>(), nullptr);
        QVERIFY(!locator.isRegistered<Service>());
        QCOMPARE(locator.size(), 0);
    }

    void interfaceKeyGivesItsImplementation() {
        ServiceLocator locator;
        ServiceImpl* impl =
            locator.registerSingleton<Service>(std::make_unique<ServiceImpl>(QStringLiteral("a")));
        QVERIFY(impl != nullptr);
        QCOMPARE(locator.get<Service>(), static_cast<Service*>(impl));
        // Only the key is registered, not the implementation's own type.
        QCOMPARE(locator.get<ServiceImpl>(), nullptr);
    }

    void keyAtAnOffsetIsAdjusted() {
        ServiceLocator locator;
        OffsetImpl* impl = locator.registerSingleton<Service>(std::make_unique<OffsetImpl>());
        Service* viaKey = locator.get<Service>();
        QCOMPARE(viaKey, static_cast<Service*>(impl));
        QCOMPARE(viaKey->name(), QStringLiteral("offset"));
    }

    void oneInstancePerKey() {
        ServiceLocator locator;
        locator.registerSingleton<Service>(std::make_unique<ServiceImpl>(QStringLiteral("first")));
        QCOMPARE(locator.registerSingleton<Service>(
                     std::make_unique<ServiceImpl>(QStringLiteral("second"))),
                 nullptr);
        QCOMPARE(locator.get<Service>()->name(), QStringLiteral("first"));
        QCOMPARE(locator.size(), 1);
        // The refused instance was dropped at once, the first one kept.
        QCOMPARE(g_events, (QStringList{"make first", "make second", "drop second"}));
    }

    void resetDestroysNewestFirst() {
        ServiceLocator locator;
        locator.registerSingleton<Service>(std::make_unique<ServiceImpl>(QStringLiteral("base")));
        locator.registerSingleton(std::make_unique<Dependent>(locator));
        locator.reset();
        QCOMPARE(g_events, (QStringList{"make base", "make dependent", "drop dependent using base",
                                        "drop base"}));
        QCOMPARE(locator.size(), 0);
        QCOMPARE(locator.get<Service>(), nullptr);
        // Registering again after a reset builds new instances.
        locator.registerSingleton<Service>(std::make_unique<ServiceImpl>(QStringLiteral("again")));
        QCOMPARE(locator.get<Service>()->name(), QStringLiteral("again"));
    }

    void destructorAlsoDestroysInReverse() {
        {
            ServiceLocator locator;
            locator.registerSingleton<Service>(std::make_unique<ServiceImpl>(QStringLiteral("x")));
            locator.registerSingleton(std::make_unique<Dependent>(locator));
        }
        QCOMPARE(g_events.last(), QStringLiteral("drop x"));
    }
};

LUMORA_TEST_GUILESS_MAIN(KitLocatorTest)
#include "tst_kit_locator.moc"
