# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model), linked
# statically so the programs need no runtime DLLs; the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QTS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QTS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QTS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QTS_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QTS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian installs wine64 outside PATH (/usr/lib/wine); other systems call it wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(QTS_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/bin)
    if(QTS_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${QTS_WINE})
    endif()
endif()

# The Qt for mingw that scripts/qt-mingw builds: with QTS_QT_MINGW_PREFIX set (a cache variable
# or the environment), the program and its window tests build against it, with Debian's own
# Qt tools (moc, uic, rcc) on the host.
if(NOT QTS_QT_MINGW_PREFIX AND DEFINED ENV{QTS_QT_MINGW_PREFIX})
    set(QTS_QT_MINGW_PREFIX $ENV{QTS_QT_MINGW_PREFIX})
endif()
if(QTS_QT_MINGW_PREFIX)
    set(QTS_QT_MINGW_PREFIX ${QTS_QT_MINGW_PREFIX} CACHE PATH "Qt for mingw (scripts/qt-mingw)")
    list(APPEND CMAKE_FIND_ROOT_PATH ${QTS_QT_MINGW_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${QTS_QT_MINGW_PREFIX})
    set(QT_HOST_PATH /usr)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()
