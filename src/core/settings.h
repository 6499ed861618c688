#pragma once
#include "core/appstate.h"

#include <string>

namespace qts {

inline constexpr const char* kSettingsFileName = "Qts48517.cfg";

// Reads Interface, Port Address and Factory from the settings file. Silent: a missing file
// changes nothing, a bad record ends the reading and keeps what earlier records gave.
void LoadSettings(AppState& state, const std::string& fileName);

// Writes the three settings lines. Silent on failure; a failed write leaves the previous file.
void SaveSettings(const AppState& state, const std::string& fileName = kSettingsFileName);

// The exact bytes SaveSettings writes.
std::string SettingsFileText(const AppState& state);

} // namespace qts
