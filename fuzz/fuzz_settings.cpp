// The settings file reader on any bytes: nothing crashes or misbehaves, and whatever it took
// reads back the same from the file a save would write.
#include "core/appstate.h"
#include "core/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

qts::AppState ReadFrom(const void* bytes, std::size_t size) {
    qts::AppState state;
    // fmemopen refuses an empty buffer; an empty file reads as nothing.
    if (size == 0) {
        return state;
    }
    std::FILE* in = ::fmemopen(const_cast<void*>(bytes), size, "rb");
    if (in == nullptr) {
        std::abort();
    }
    qts::ReadSettings(state, in);
    std::fclose(in);
    return state;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qts::AppState loaded = ReadFrom(data, size);
    const std::string saved = qts::SettingsFileText(loaded);
    const qts::AppState again = ReadFrom(saved.data(), saved.size());
    if (again.Interface != loaded.Interface || again.PortAddress != loaded.PortAddress ||
        again.Factory != loaded.Factory) {
        std::abort();
    }
    return 0;
}
