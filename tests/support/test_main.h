#pragma once

#include <QtTest/QtTest>

// Every test folder builds one program holding all of its test files. Each file registers its
// entry under its own file name; CTest runs the program once per file with that name as the
// first argument, so every file still runs in a process (and a temporary home) of its own.
namespace lumora::test {

using Entry = int (*)(int argc, char** argv);

struct Registration {
    Registration(const char* sourceFile, Entry entry);
};

// The shared main: runs the entry named by argv[1] with the remaining arguments.
int runRegistered(int argc, char** argv);

// The name of the running entry, for a test that starts its own program again as a child.
QString currentEntry();

}  // namespace lumora::test

#define LUMORA_TEST_ENTRY(function) \
    static const ::lumora::test::Registration lumoraTestRegistration(__FILE__, &function);

// Same set-up as QTEST_MAIN / QTEST_GUILESS_MAIN, as an entry instead of main().
#define LUMORA_TEST_MAIN_WRAPPER(TestObject, ...)                          \
    static int lumoraTestEntry(int argc, char* argv[]) {                   \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__                                                        \
        TestObject tc;                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                         \
        return QTest::qExec(&tc, argc, argv);                              \
    }                                                                      \
    LUMORA_TEST_ENTRY(lumoraTestEntry)

#define LUMORA_TEST_MAIN(TestObject) LUMORA_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define LUMORA_TEST_GUILESS_MAIN(TestObject) \
    LUMORA_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
