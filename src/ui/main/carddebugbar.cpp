#include "ui/main/carddebugbar.h"

#include "ui/common/services.h"

#include <QLabel>
#include <QPushButton>

namespace qts {

CardDebugBar::CardDebugBar(AppServices& services, QWidget* parent)
    : QStatusBar(parent), m_services(services), m_polarity(new QLabel(this)),
      m_loop(new QLabel(QStringLiteral("USB SPI transfer loop running"), this)),
      m_stopLoop(new QPushButton(QStringLiteral("Stop Loop"), this)) {
    setObjectName(QStringLiteral("cardDebugBar"));
    setSizeGripEnabled(false);
    m_polarity->setObjectName(QStringLiteral("lblSpiPolarity"));
    m_polarity->setText(QStringLiteral("Data Input Polarity: Neg"));
    m_loop->setObjectName(QStringLiteral("lblSpiLoop"));
    m_stopLoop->setObjectName(QStringLiteral("cmdStopSpiLoop"));
    // Room between the two messages when both show.
    m_polarity->setContentsMargins(4, 0, 16, 0);
    m_loop->setContentsMargins(4, 0, 4, 0);
    addWidget(m_polarity);
    addWidget(m_loop);
    addWidget(m_stopLoop);
    // The loop ends after its current pass and sets its own window's caption back to "Loop".
    connect(m_stopLoop, &QPushButton::clicked, this,
            [this] { m_services.state.StopSpiLoop = true; });
    connect(&services.cardDebug, &CardDebugStatus::transferLoopChanged, this, [this] { Update(); });
    connect(&services.cardDebug, &CardDebugStatus::polarityChanged, this, [this] { Update(); });
    Update();
}

void CardDebugBar::Update() {
    const bool inverted = !m_services.state.SpiPolarityPos;
    const bool looping = m_services.cardDebug.TransferLoopRunning();
    m_polarity->setVisible(inverted);
    m_loop->setVisible(looping);
    m_stopLoop->setVisible(looping);
    setVisible(inverted || looping);
}

} // namespace qts
