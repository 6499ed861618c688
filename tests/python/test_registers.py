"""Register reads, writes and dumps on the simulated card and port, and the errors the tool
gives for bad names, values, interfaces and options."""
import re

import pytest

import qts48517


def test_read_write_dump(any_interface):
    d = any_interface
    assert d.read("SUPPLY_OUT") == pytest.approx(3.30, abs=0.001)
    assert d.read("xincl_out") == pytest.approx(12.5, abs=0.03)
    # The first read of an output carries the new-data flag in bit 15 of the raw word.
    assert d.read_raw("TEMP_OUT") & 0x8000
    assert d.write("AVG_CNT", 4) == 4
    assert d.read("AVG_CNT") == 4
    # The read-back comes as the kind of number written: a count stays an int.
    assert d.write("XINCL_NULL", "0x10") == 16 and isinstance(d.write("AVG_CNT", 4), int)
    assert d.write("XINCL_NULL", 0.4, units=True) == pytest.approx(16 * 0.025)
    assert d.fields("MSC_CTRL") == {"DR_LINE": "DIO-0", "DR_POLARITY": "Active Low",
                                    "DR_ENABLE": "Disabled", "SELF_TEST": "Disabled"}
    dump = d.dump()
    assert len(dump) == 32
    assert dump["AVG_CNT"]["count"] == 4
    assert dump["SMPL_PRD"]["fields"] == {"MULTIPLIER": 20, "TIME_BASE": "0.24414 ms"}
    assert dump["XINCL_OUT"]["unit"] == "\u00b0" and "new_data" in dump["XINCL_OUT"]
    assert "new_data" not in dump["AVG_CNT"]


def test_read_all_is_every_register_as_the_tools_read_all(device):
    every = device.read("all")
    assert list(every) == list(device.dump())
    assert every["AVG_CNT"] == device.dump()["AVG_CNT"]["value"]
    # Readings come at their counts' resolution, without float's tail.
    assert every["XINCL_OUT"] == round(every["XINCL_OUT"], 3)


def test_write_in_units_and_read_back(device):
    # 0.5 dgr is 20 counts of 0.025 dgr; the value read back is what the part took.
    assert device.write("XINCL_NULL", 0.5, units=True) == pytest.approx(0.5)
    assert device.dump()["XINCL_NULL"]["count"] == 20
    # A whole float is a count; numpy integers are counts too.
    np = pytest.importorskip("numpy")
    assert device.write("AVG_CNT", 2.0) == 2
    assert device.write("AVG_CNT", np.int64(3)) == 3


def test_simulator_controls_reach_the_part(device):
    sim = device.sim
    sim.tilt = (10, -4)
    assert sim.tilt == (10.0, -4.0)
    assert device.read("XINCL_OUT") == pytest.approx(10.0, abs=0.03)
    assert device.read("YINCL_OUT") == pytest.approx(-4.0, abs=0.03)
    sim.supply = 3.1
    assert device.read("SUPPLY_OUT") == pytest.approx(3.1, abs=0.001)
    assert set(sim.faults) == set(qts48517.SIM_FAULTS)
    assert not any(sim.faults.values())
    sim.set_fault("supply_dip")
    assert sim.fault("supply_dip")
    assert device.read("SUPPLY_OUT") < 3.0
    sim.set_fault("supply_dip", False)
    sim.motion = "sway"
    assert sim.motion == "sway"


def test_sim_keywords_are_the_tools_options():
    with qts48517.open(simulate=True, tilt=(5, 6), supply=3.2, temp=40, noise="off") as d:
        assert d.read("XINCL_OUT") == pytest.approx(5.0, abs=0.03)
        assert d.read("SUPPLY_OUT") == pytest.approx(3.2, abs=0.001)
        assert d.read("TEMP_OUT") == pytest.approx(40, abs=0.5)
        assert d.sim.noise is False


def test_closed_device_and_context_manager():
    with qts48517.open(simulate=True) as d:
        assert not d.closed
        assert "Ezusb-0" in repr(d)
    assert d.closed
    d.close()  # twice is fine
    with pytest.raises(qts48517.UsageError, match="the device is closed"):
        d.read("STATUS")
    # Not None, as if the part were real hardware: the device is gone.
    with pytest.raises(qts48517.UsageError, match="the device is closed"):
        d.sim


def test_exception_types():
    assert issubclass(qts48517.DeviceError, qts48517.Error)
    assert issubclass(qts48517.UsageError, qts48517.Error)
    assert not issubclass(qts48517.UsageError, qts48517.DeviceError)


CASES = [
    # (what, the call, the exception, the message)
    ("no name", lambda d: d.read(), qts48517.UsageError,
     'read(name): give a register name (any case), 0xADDR, or "all"'),
    ("unknown name", lambda d: d.read("XINCL"), qts48517.UsageError,
     'unknown register "XINCL"'),
    ("name near one", lambda d: d.read("XINCL_OU"), qts48517.UsageError,
     'unknown register "XINCL_OU"; did you mean XINCL_OUT'),
    ("read-only", lambda d: d.write("XINCL_OUT", 1), qts48517.UsageError,
     "XINCL_OUT is read-only"),
    ("out of range", lambda d: d.write("AVG_CNT", 70000), qts48517.UsageError,
     "70000 is out of range for AVG_CNT (0 to "),
    ("signed out of range", lambda d: d.write("XINCL_NULL", -9000), qts48517.UsageError,
     "-9000 is out of range for XINCL_NULL (-8192 to 8191)"),
    ("not whole", lambda d: d.write("AVG_CNT", 2.5), qts48517.UsageError,
     '"2.5" is not a whole number'),
    ("no units", lambda d: d.write("AVG_CNT", 1.0, units=True), qts48517.UsageError,
     "AVG_CNT has no units; give the value as a count"),
    ("units out of range", lambda d: d.write("XINCL_NULL", 500.0, units=True),
     qts48517.UsageError, "500.0 is out of range for XINCL_NULL"),
    ("no count", lambda d: d.stream(), qts48517.UsageError, "give count or duration"),
    ("both", lambda d: d.stream(count=1, duration=1), qts48517.UsageError,
     "give count or duration, not both"),
    ("no fault", lambda d: d.sim.set_fault("nope"), qts48517.UsageError,
     'no simulator fault "nope"; the faults are card_unplugged, '),
    ("no motion", lambda d: setattr(d.sim, "motion", "dance"), qts48517.UsageError,
     'no motion "dance"'),
    ("tilt too far", lambda d: setattr(d.sim, "tilt", (95, 0)), qts48517.UsageError,
     '--sim-tilt: "95,0" is not a valid value'),
    ("bool value", lambda d: d.write("AVG_CNT", True), TypeError, "not True or False"),
]


@pytest.mark.parametrize("call, error, message", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_errors_carry_the_tools_messages(device, call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call(device)


OPEN_CASES = [
    ("bad interface", dict(interface="usb:Ezusb-9", simulate=True), qts48517.UsageError,
     'interface "usb:Ezusb-9": give usb, usb:Ezusb-N (N 0 to 3), lpt or lpt:0xADDRESS'),
    ("no card there", dict(interface="usb:Ezusb-1", simulate=True), qts48517.DeviceError,
     "no USB-SPI card at Ezusb-1"),
    ("no port there", dict(interface="lpt:0x278", simulate=True), qts48517.DeviceError,
     "no parallel port at 0x278"),
    ("bad sim value", dict(simulate=True, tilt=(100, 0)), qts48517.UsageError,
     '--sim-tilt: "100,0" is not a valid value'),
    ("unknown sim keyword", dict(simulate=True, wobble=1), qts48517.UsageError,
     "no simulator option --sim-wobble"),
    ("sim keyword without simulate", dict(tilt=(1, 2)), qts48517.UsageError,
     "the simulator keywords need simulate=True"),
    ("missing profile", dict(simulate=True, profile="/nonexistent/board.csv"),
     qts48517.UsageError, '--sim-profile "/nonexistent/board.csv" refused'),
]


@pytest.mark.parametrize("kwargs, error, message", [c[1:] for c in OPEN_CASES],
                         ids=[c[0] for c in OPEN_CASES])
def test_open_errors(kwargs, error, message):
    with pytest.raises(error, match=re.escape(message)):
        qts48517.open(**kwargs)
