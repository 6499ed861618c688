#pragma once
// What the USB card's debug window sets up that goes on when the window is hidden, for the main
// window to show: a running transfer loop, and the data input polarity (which inverts every
// reading over the card while it is not "Pos").
#include <QObject>

namespace qts {

class CardDebugStatus final : public QObject {
    Q_OBJECT

public:
    // Held by the transfer loop for as long as it runs (a loop started from within a running
    // one's yield nests).
    class LoopScope {
    public:
        explicit LoopScope(CardDebugStatus& status) : m_status(status) { m_status.Enter(); }
        ~LoopScope() { m_status.Leave(); }
        LoopScope(const LoopScope&) = delete;
        LoopScope& operator=(const LoopScope&) = delete;

    private:
        CardDebugStatus& m_status;
    };

    bool TransferLoopRunning() const { return m_loops > 0; }
    // Called after SpiPolarityPos was changed.
    void PolarityChanged() { emit polarityChanged(); }

signals:
    void transferLoopChanged(bool running);
    void polarityChanged();

private:
    void Enter() {
        if (m_loops++ == 0) {
            emit transferLoopChanged(true);
        }
    }
    void Leave() {
        if (--m_loops == 0) {
            emit transferLoopChanged(false);
        }
    }

    int m_loops = 0;
};

} // namespace qts
