#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

namespace qts {

// Where a USB device sits: its bus and the hub ports on the way to it. It stays the same while
// the device is attached, and a device plugged into the same socket again gets it back.
struct UsbPosition {
    std::uint8_t bus = 0;
    std::vector<std::uint8_t> ports;
    auto operator<=>(const UsbPosition&) const = default;
};

// The numbers N of the device names "Ezusb-N", each held by one position. A card keeps its
// number while it is attached; a card that has gone keeps it (so that nothing sent to that name
// can reach another card) until the next card search frees it. A new card takes the lowest
// number that no position holds.
class CardNames {
public:
    // The card at this position is attached: its number, given out on first sight.
    int Attach(const UsbPosition& position);
    // The card at this position has gone: its number names no card until a search.
    void Detach(const UsbPosition& position);
    // A card search begins: the numbers of cards that have gone are free again.
    void FreeGone();
    // The attached card holding this number, if any.
    std::optional<UsbPosition> Attached(int number) const;
    std::optional<int> NumberOf(const UsbPosition& position) const;
    std::vector<UsbPosition> AttachedPositions() const;

private:
    struct Entry {
        int number;
        UsbPosition position;
        bool attached;
    };
    std::vector<Entry> m_entries;
};

} // namespace qts
