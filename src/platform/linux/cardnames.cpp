#include "platform/linux/cardnames.h"

#include <algorithm>

namespace qts {

int CardNames::Attach(const UsbPosition& position) {
    for (Entry& entry : m_entries) {
        if (entry.position == position) {
            entry.attached = true;
            return entry.number;
        }
    }
    int number = 0;
    while (std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.number == number; })) {
        ++number;
    }
    m_entries.push_back({number, position, true});
    return number;
}

void CardNames::Detach(const UsbPosition& position) {
    for (Entry& entry : m_entries) {
        if (entry.position == position) {
            entry.attached = false;
        }
    }
}

void CardNames::FreeGone() {
    std::erase_if(m_entries, [](const Entry& e) { return !e.attached; });
}

std::optional<UsbPosition> CardNames::Attached(int number) const {
    for (const Entry& entry : m_entries) {
        if (entry.number == number && entry.attached) {
            return entry.position;
        }
    }
    return std::nullopt;
}

std::optional<int> CardNames::NumberOf(const UsbPosition& position) const {
    for (const Entry& entry : m_entries) {
        if (entry.position == position) {
            return entry.number;
        }
    }
    return std::nullopt;
}

std::vector<UsbPosition> CardNames::AttachedPositions() const {
    std::vector<UsbPosition> out;
    for (const Entry& entry : m_entries) {
        if (entry.attached) {
            out.push_back(entry.position);
        }
    }
    return out;
}

} // namespace qts
