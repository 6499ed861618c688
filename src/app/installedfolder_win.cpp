#include "app/installedfolder.h"

#include "platform/win32/win32registry.h"

#include <string>
#include <variant>

namespace qts {

// The installer records where the user put the program under this key (in the 64-bit view);
// a copied or unpacked folder has no such entry and keeps its logs beside the program.
QString InstalledProgramFolder() {
    Win32Registry registry;
    const auto value = registry.Query("SOFTWARE\\QTS48517 Eval", "InstallDir");
    if (!value || !std::holds_alternative<std::string>(*value)) {
        return {};
    }
    return QString::fromLocal8Bit(std::get<std::string>(*value));
}

} // namespace qts
