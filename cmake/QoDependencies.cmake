# Every outside library the program and its tests use, found once for the whole tree.
set(CMAKE_AUTOMOC ON)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Svg SvgWidgets Test DBus PrintSupport)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
# QCoro's macro asks clang for the old -fcoroutines-ts, which clang 17 and later no longer know; there
# C++20 alone turns coroutines on.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 17))
  qcoro_enable_coroutines()
endif()
find_package(libssh 0.10 REQUIRED CONFIG)
find_package(Qt6Keychain REQUIRED CONFIG)
find_package(LibVNCServer 0.9.14 REQUIRED CONFIG)
find_package(OpenSSL 3 REQUIRED)
find_package(LibArchive 3.6 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)
find_package(yaml-cpp 0.7 REQUIRED CONFIG)
find_package(tomlplusplus 3 REQUIRED CONFIG)
find_package(pugixml 1.13 REQUIRED CONFIG)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm>=0.1.4)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode>=4.1)
# QScintilla ships neither a CMake config nor a .pc file.
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATH_SUFFIXES x86_64-linux-gnu/qt6 qt6 REQUIRED)
if(NOT TARGET Qsci::qscintilla)
  add_library(Qsci::qscintilla UNKNOWN IMPORTED)
  set_target_properties(Qsci::qscintilla PROPERTIES
    IMPORTED_LOCATION "${QSCINTILLA_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QSCINTILLA_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES Qt6::Widgets)
endif()

if(QO_BUILD_TESTS)
  find_package(GTest 1.12 REQUIRED CONFIG)
  include(GoogleTest)
endif()
if(QO_BUILD_BENCH)
  find_package(benchmark REQUIRED CONFIG)
endif()
