# Precompiled headers, each made once and shared by every target (REUSE_FROM): the Qt, QCoro and
# standard headers most files include cost a batch several CPU-seconds to parse, a loaded
# precompiled header about one. GCC takes a precompiled header only when every macro it was made
# with is defined the same way at its use, so the makers define nothing beyond what every user
# defines as well (QT_NO_DEBUG outside Debug; the QT_*_LIB macros of Qt Core, Gui, Widgets and
# Network are read by none of these headers) and QtTest, which reads QT_GUI_LIB, QT_NETWORK_LIB
# and QT_WIDGETS_LIB, gets one precompiled header for test programs with widgets and one without
# (every test program has Qt Gui and Network through lumora_test_support).
# A precompiled header GCC refuses shows as a warning (-Winvalid-pch) and makes a slow build,
# never a wrong one.
#
# Measured (CPU-s, user + sys, one batch of 32 without and with): lumora_uikit 29.3 / 26.4,
# lumora_app_core 27.0 / 26.1, lumora_platform 10.4 / 8.4, test_kit_widgets 23.9 / 24.2,
# test_protocol 21.9 / 22.4; making the three costs about 110 s. GCC reads a precompiled header of
# 170 MB (280 MB with QtTest) in 3 to 8 CPU-s, mostly system time, about what a batch saves on
# parsing, so LUMORA_PCH is off.

# Qt's test library defines its build and source folder for each test program (for QFINDTESTDATA,
# which the tests do not use; they read LUMORA_TEST_DATA): one value per program would keep test
# programs from sharing a precompiled QtTest.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)

set(LUMORA_PCH_HEADERS
    <algorithm> <functional> <memory> <optional> <utility> <vector>
    <QByteArray> <QColor> <QDateTime> <QDir> <QFile> <QHash> <QImage> <QList> <QLoggingCategory>
    <QObject> <QPixmap> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
    <QApplication> <QFontMetrics> <QHBoxLayout> <QLabel> <QLineEdit> <QMouseEvent> <QPainter>
    <QPainterPath> <QPushButton> <QToolButton> <QVBoxLayout> <QWidget>
    <QNetworkReply>
    <qcoro/qcorotask.h>)
set(LUMORA_PCH_TEST_HEADERS ${LUMORA_PCH_HEADERS} <QtTest/QtTest> <QSignalSpy>)

set(_lumora_pch_anchor ${CMAKE_CURRENT_LIST_DIR}/pch_anchor.cpp)

# A target that only makes a precompiled header (CMake makes it for the one empty source).
function(_lumora_pch_maker name)
    cmake_parse_arguments(ARG "" "" "HEADERS;DEFINES;FROM" ${ARGN})
    add_library(${name} STATIC ${_lumora_pch_anchor})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF
                                             AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    # Include folders only: linking the Qt targets would bring their QT_*_LIB macros.
    foreach(lib IN LISTS ARG_FROM)
        target_include_directories(${name} SYSTEM PRIVATE
            $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_compile_definitions(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG> ${ARG_DEFINES})
    target_compile_options(${name} PRIVATE -fPIC)
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

set(_lumora_pch_qt Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core)
_lumora_pch_maker(lumora_pch HEADERS ${LUMORA_PCH_HEADERS} FROM ${_lumora_pch_qt})
_lumora_pch_maker(lumora_pch_test HEADERS ${LUMORA_PCH_TEST_HEADERS}
                  FROM ${_lumora_pch_qt} Qt6::Test DEFINES QT_GUI_LIB QT_NETWORK_LIB)
_lumora_pch_maker(lumora_pch_test_widgets HEADERS ${LUMORA_PCH_TEST_HEADERS}
                  FROM ${_lumora_pch_qt} Qt6::Test DEFINES QT_GUI_LIB QT_NETWORK_LIB QT_WIDGETS_LIB)

# Whether linking ITEMS brings the compile definitions of Qt6::Test or Qt6::Widgets: walks the
# link interfaces (a static library's private links carry no definitions and are skipped).
function(_lumora_links_qt out_test out_widgets)
    set(todo ${ARGN})
    set(seen)
    set(test FALSE)
    set(widgets FALSE)
    while(todo)
        list(POP_FRONT todo item)
        if(item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen OR NOT TARGET ${item})
            continue()
        endif()
        list(APPEND seen ${item})
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
            set(item ${aliased})
        endif()
        if(item STREQUAL "Qt6::Test")
            set(test TRUE)
        elseif(item STREQUAL "Qt6::Widgets")
            set(widgets TRUE)
        endif()
        get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
        if(next)
            list(APPEND todo ${next})
        endif()
    endwhile()
    set(${out_test} ${test} PARENT_SCOPE)
    set(${out_widgets} ${widgets} PARENT_SCOPE)
endfunction()

# Gives every C++ target under DIR (the project's own, not the makers and not the generated
# resource objects) the precompiled header that fits its definitions.
function(lumora_use_precompiled_headers dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$"
           OR target MATCHES "^lumora_pch" OR target MATCHES "_resources_[0-9]+$")
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
            continue()
        endif()
        _lumora_links_qt(test widgets ${links})
        if(test AND widgets)
            target_precompile_headers(${target} REUSE_FROM lumora_pch_test_widgets)
        elseif(test)
            target_precompile_headers(${target} REUSE_FROM lumora_pch_test)
        else()
            target_precompile_headers(${target} REUSE_FROM lumora_pch)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        lumora_use_precompiled_headers(${subdir})
    endforeach()
endfunction()
