// The window tests' fixture: the real adapters on the simulator, reached through either interface.
#include "registers/registertable.h"
#include "sim/simchip.h"
#include "sim/simusbcard.h"
#include "tests/ui/simstack.h"

#include <QtTest>

using namespace qts;

class TestSimStack : public QObject {
    Q_OBJECT

private slots:
    void bothInterfacesReachOneChip();
    void waitsMoveTheSimulatedClock();
};

void TestSimStack::bothInterfacesReachOneChip() {
    test::SimStack stack;
    stack.simulation.chip().PokeRegister(sim::reg::SMPL_PRD, 0x21);

    stack.UseUsb();
    QVERIFY(stack.state.SelectedCard.Present);
    QCOMPARE(stack.state.SelectedCardIndex, std::int16_t{0});
    stack.regs.ReadRegister(SMPL_PRD);
    QCOMPARE(stack.state.RegValue, 0x21);

    stack.UseParallel();
    stack.regs.WriteRegister(SMPL_PRD, 0x42);
    stack.regs.ReadRegister(SMPL_PRD);
    QCOMPARE(stack.state.RegValue, 0x42);
    QCOMPARE(stack.simulation.chip().PeekRegister(sim::reg::SMPL_PRD), std::uint16_t{0x42});
    QVERIFY(stack.prompter.shown.empty());
    QCOMPARE(stack.simulation.cards().OpenHandles(), 0);
}

void TestSimStack::waitsMoveTheSimulatedClock() {
    test::SimStack stack;
    const double start = stack.clock.now;
    stack.timing.DelayMs(250.0f);
    QCOMPARE(stack.clock.now - start, 0.25);
    QVERIFY(!stack.simulation.chip().NoiseEnabled());
}

QTEST_MAIN(TestSimStack)
#include "test_simstack.moc"
