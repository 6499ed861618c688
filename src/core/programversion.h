#pragma once
// This build's version, the project's own (CMake's project version): the one place the window,
// the tool and the module take it from.
#ifndef QTS_PROGRAM_VERSION
#error "QTS_PROGRAM_VERSION comes from the build (qts_core's compile definitions)"
#endif

namespace qts {

inline constexpr const char* kProgramVersion = QTS_PROGRAM_VERSION;

} // namespace qts
