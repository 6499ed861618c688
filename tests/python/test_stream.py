"""Streams of records: the array's layout, a setting written before a stream, blocks, a fault
switched on mid-way, Ctrl+C, and the GIL left free while the part is read."""
import _thread
import threading
import time

import numpy as np
import pytest

import qts48517

FIELDS = ("index", "t", "SUPPLY_OUT", "XACCL_OUT", "YACCL_OUT", "AUX_ADC", "TEMP_OUT",
          "XINCL_OUT", "YINCL_OUT", "ROT_OUT", "new_data", "alarm", "new_flags", "status")


def test_record_layout(device):
    r = device.stream(20, new_only=False)
    assert r.dtype.names == FIELDS
    assert r.dtype == qts48517.RECORD_DTYPE
    assert qts48517.OUTPUTS == FIELDS[2:10]
    assert list(r["index"]) == list(range(1, 21))
    assert r["t"][0] == 0.0 and np.all(np.diff(r["t"]) > 0)
    assert r["SUPPLY_OUT"] == pytest.approx(3.3, abs=0.001)
    assert not r["alarm"].any() and not r["status"].any()


def test_new_data_means_at_least_one_output_new(device):
    # The program's meaning of New; each output's own flag is beside it.
    r = device.stream(60, new_only=False)
    assert r["new_flags"].shape == (60, 8)
    assert list(r["new_data"]) == list(r["new_flags"].any(axis=1))
    assert not r["new_flags"][:, 7].any()  # ROT_OUT carries no flag
    whole = device.stream(10)
    assert whole["new_flags"][:, :7].all()


def test_every_sample_once_at_the_parts_rate(device):
    import warnings
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        r = device.stream(200, every_sample=True)
    assert len(r) == 200 and r["new_flags"][:, :7].all()
    steps = np.diff(r["t"])
    assert (steps > 0).all()
    # Each sample once. A record's time is when its pass was read, which a loaded machine
    # delays now and then, so single steps say little; the whole span holds one sample period
    # for each sample taken or missed (SMPL_PRD 20 is 5.005 ms, as the part's datalog header
    # gives it), and fewer only if a sample were taken twice.
    period = 0.005005
    spanned = (r["t"][-1] - r["t"][0]) / period
    # What was missed is said, never hidden.
    texts = [str(w.message) for w in said if "samples missed" in str(w.message)]
    said_missed = int(texts[0].split()[0]) if texts else 0
    if texts:
        assert texts == [f"{said_missed} of {200 + said_missed} samples missed"]
    assert abs(spanned - (len(r) - 1) - said_missed) < 1.5
    with pytest.raises(qts48517.UsageError, match="give no interval"):
        device.stream(10, every_sample=True, interval=0.01)


def test_new_only_gives_only_new_samples(device):
    r = device.stream(30)
    assert r["new_data"].all()
    assert list(r["index"]) == list(range(1, 31))
    # A part whose new-data flag is stuck gives no new sample: nothing is taken as one.
    device.sim.set_fault("new_data_stuck")
    assert not device.stream(20, new_only=False)["new_data"].any()
    assert len(device.stream(duration=0.2)) == 0


def test_write_then_stream_shows_the_setting(device):
    assert device.stream(10)["XINCL_OUT"].mean() == pytest.approx(12.5, abs=0.03)
    device.write("XINCL_NULL", 100)  # 100 counts of 0.025 dgr
    assert device.stream(10)["XINCL_OUT"].mean() == pytest.approx(10.0, abs=0.03)


def test_blocks_continue_one_run(device):
    blocks = list(device.blocks(7, count=20, new_only=False))
    assert [len(b) for b in blocks] == [7, 7, 6]
    joined = np.concatenate(blocks)
    assert list(joined["index"]) == list(range(1, 21))
    assert np.all(np.diff(joined["t"]) > 0)


def test_fault_mid_stream_raises_with_what_was_read(device):
    def pull_the_card():
        time.sleep(0.3)
        device.sim.set_fault("card_unplugged")

    puller = threading.Thread(target=pull_the_card)
    puller.start()
    with pytest.raises(qts48517.DeviceError) as caught:
        device.stream(duration=60, new_only=False)
    puller.join()
    kept = caught.value.readings
    assert len(kept) > 0
    assert list(kept["index"]) == list(range(1, len(kept) + 1))
    assert kept["SUPPLY_OUT"] == pytest.approx(3.3, abs=0.001)
    assert "Ezusb-0: " in str(caught.value)
    assert str(caught.value).endswith("(after %d records)" % len(kept))


def test_fault_in_blocks_ends_the_run(device):
    it = device.blocks(5, new_only=False)
    first = next(it)
    device.sim.set_fault("card_unplugged")
    with pytest.raises(qts48517.DeviceError) as caught:
        next(it)
    assert len(first) == 5 and len(caught.value.readings) == 0
    with pytest.raises(StopIteration):
        next(it)


def test_ctrl_c_keeps_what_was_read(device):
    def press_ctrl_c():
        time.sleep(0.3)
        _thread.interrupt_main()

    presser = threading.Thread(target=press_ctrl_c)
    presser.start()
    r = device.stream(duration=60, new_only=False)
    presser.join()
    assert 0 < len(r)
    assert list(r["index"]) == list(range(1, len(r) + 1))
    assert r.base is None or r.base.nbytes == r.nbytes  # cut to what was read
    assert device.read("SUPPLY_OUT") == pytest.approx(3.3, abs=0.001)  # still usable


def test_other_threads_run_while_the_part_is_read(device):
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        device.stream(duration=0.5, new_only=False)
        during = len(ticks)
    finally:
        stop.set()
        counter.join()
    # With the GIL held all along the counter would not get past its first tick.
    assert during >= 3


def test_interval_paces_the_records(device):
    start = time.monotonic()
    r = device.stream(5, new_only=False, interval=0.05)
    took = time.monotonic() - start
    # The fifth record starts four intervals after the first on the schedule; a record that
    # starts late does not push the later ones back, so only the whole run is bounded.
    assert took >= 0.2
    assert np.all(np.diff(r["t"]) > 0)
