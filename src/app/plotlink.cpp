#include "app/plotlink.h"

#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "tasks/readloop.h"
#include "ui/common/windowhelpers.h"
#include "ui/main/frmmain.h"
#include "ui/plot/frmplot.h"
#include "ui/plot/readingbuffer.h"
#include "ui/plot/reportcontext.h"

#include <memory>

namespace qts {

namespace {

// Where the readings come from and every register of the part, read when the report is saved
// (as the command-line tool's dump reads them). A read takes a few frames; a running read loop
// waits for them at its yield, as it waits for any other window.
ReportContext ReadReportContext(AppServices& services, bool simulated) {
    ReportContext context;
    context.simulated = simulated;
    const AppState& state = services.state;
    switch (state.Interface) {
    case Interface::ParallelPort:
        context.interfaceText =
            QString::asprintf("Parallel port at 0x%X",
                              static_cast<unsigned>(static_cast<std::uint16_t>(state.PortAddress)));
        break;
    case Interface::UsbCard:
        context.interfaceText =
            QStringLiteral("USB-SPI card, SPI channel %1").arg(state.SpiChannel);
        break;
    default:
        context.interfaceText = QStringLiteral("None");
        break;
    }
    const bool cardReady = state.Interface == Interface::UsbCard && state.SelectedCard.Present;
    if (cardReady) {
        const UsbCardInfo& card = state.SelectedCard;
        context.cardText =
            QStringLiteral("%1 (%2), %3 %4, firmware %5, USB %6")
                .arg(Q(card.DeviceName), Q(card.CardType), Q(card.Descriptor1), Q(card.Descriptor2))
                .arg(static_cast<double>(card.DriverRev), 0, 'f', 1)
                .arg(Q(card.Speed));
    }
    if (state.Interface == Interface::None ||
        (state.Interface == Interface::UsbCard && !cardReady) ||
        (state.Interface == Interface::ParallelPort && !state.PortIoReady)) {
        context.setupNote = QStringLiteral(
            "The registers were not read: no interface is ready. Choose the interface in the "
            "main window and save the report again to include the part's setup.");
        return context;
    }
    for (std::int16_t row = 0; row < kRegisterCount; ++row) {
        context.registers.push_back({row, services.regs.ReadRegister(row)});
    }
    return context;
}

// The read loop's delay as the main window has it and the part's setup as last read, as the read
// loop's own datalog header names them; nothing is read from the part for it.
LiveSetup KeptLiveSetup(const frmMain& owner, AppServices& services) {
    MonotonicClock clock;
    tasks::ReadLoop loop(services.session, clock);
    LiveSetup setup;
    setup.header = loop.Header({}, owner.LoopDelayMs(), services.locale);
    // SMPL_PRD is never 0 on the part: 0 is the copy before its first read.
    if (services.state.SmplPrdValue > 0) {
        setup.samplePeriodS = SamplePeriodMs(services.part.KeptSamplePeriod()) / 1000.0;
    }
    return setup;
}

} // namespace

void LinkPlotWindow(frmMain& main, AppServices& services, bool simulated) {
    // The readings taken before the plot window is first built, as many as its first span
    // shows, so that it does not open empty; handed over once, then it takes each reading itself.
    auto early = std::make_shared<ReadingBuffer>();
    early->setKeptSeconds(frmPlot::DefaultSpanSeconds());
    auto keeping = std::make_shared<QMetaObject::Connection>(QObject::connect(
        &main, &frmMain::outputsRead, &main, [early](const OutputReading& reading) {
            if (early->empty() || reading.seconds >= early->newest().seconds) {
                early->add(reading);
            }
        }));
    main.setPlotWindowFactory([&services, simulated, early, keeping](frmMain& owner) -> QWidget* {
        auto* plot = new frmPlot(services.locale, services.prompter, &owner);
        plot->setDatalogFolder(QString::fromStdString(services.programFolder));
        QObject::disconnect(*keeping);
        for (std::size_t i = 0; i < early->size(); ++i) {
            plot->AddReading(early->at(i));
        }
        early->clear();
        QObject::connect(&owner, &frmMain::outputsRead, plot, &frmPlot::AddReading);
        plot->setReportContextSource(
            [&services, simulated] { return ReadReportContext(services, simulated); });
        plot->setPreferencesFile(services.preferencesFile);
        // Typed notes and limits are not dropped by Exit unasked.
        owner.setCloseGuard([plot] { return plot->ConfirmDiscard(); });
        plot->setLiveSetupSource([&owner, &services] { return KeptLiveSetup(owner, services); });
        return plot;
    });
}

} // namespace qts
