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

// Names made unique per use, since a unity build compiles several test files as one.
#define LUMORA_TEST_CONCAT_(a, b) a##b
#define LUMORA_TEST_CONCAT(a, b) LUMORA_TEST_CONCAT_(a, b)

#define LUMORA_TEST_ENTRY(function) LUMORA_TEST_ENTRY_AS(function, __COUNTER__)
#define LUMORA_TEST_ENTRY_AS(function, id)                                                    \
    static const ::lumora::test::Registration LUMORA_TEST_CONCAT(lumoraTestRegistration, id)( \
        __FILE__, &function);

// Same set-up as QTEST_MAIN / QTEST_GUILESS_MAIN, as an entry instead of main().
#define LUMORA_TEST_MAIN_WRAPPER(TestObject, ...) \
    LUMORA_TEST_MAIN_AS(LUMORA_TEST_CONCAT(lumoraTestEntry, __COUNTER__), TestObject, __VA_ARGS__)
#define LUMORA_TEST_MAIN_AS(entry, TestObject, ...)                        \
    static int entry(int argc, char* argv[]) {                             \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__                                                        \
        TestObject tc;                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                         \
        return QTest::qExec(&tc, argc, argv);                              \
    }                                                                      \
    LUMORA_TEST_ENTRY(entry)

#define LUMORA_TEST_MAIN(TestObject) LUMORA_TEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define LUMORA_TEST_GUILESS_MAIN(TestObject) \
    LUMORA_TEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
