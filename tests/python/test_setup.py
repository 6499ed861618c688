"""Setups in the tool's file layout: a round trip through a dict and a file, differences, and
the errors of malformed setups and unreadable files; the tool's datalog."""
import json
import os
import subprocess

import numpy as np
import pytest

import qts48517


def test_setup_round_trip(device, tmp_path):
    setup = device.setup()
    assert setup["device"] == "QTS48517"
    assert setup["registers"]["SMPL_PRD"]["value"] == 20
    setup["registers"]["AVG_CNT"]["value"] = 2
    setup["registers"]["XINCL_NULL"]["value"] = -40
    device.load_setup(setup)
    assert device.read("AVG_CNT") == 2
    assert device.diff_setup(setup) == {}
    assert device.setup()["registers"]["XINCL_NULL"]["value"] == -40

    path = tmp_path / "bench.json"
    path.write_text(json.dumps(setup))
    with qts48517.open(simulate=True) as fresh:
        assert fresh.diff_setup(path) == {"AVG_CNT": (2, 8), "XINCL_NULL": (-40, 0)}
        fresh.load_setup(str(path))
        assert fresh.diff_setup(path) == {}
        assert fresh.setup() == device.setup()


def test_diff_of_two_setups(device):
    a = device.setup()
    b = json.loads(json.dumps(a))
    b["registers"]["AVG_CNT"]["value"] = 1
    del b["registers"]["ROT_NULL"]
    assert device.diff_setup(a, b) == {"AVG_CNT": (8, 1), "ROT_NULL": (0, None)}


@pytest.mark.parametrize("setup, message", [
    ({"device": "QTS48517", "registers": {"AVG_CNT": {"value": 70000}}}, "setup: line 1: "),
    ({"device": "QTS48517", "registers": {"NO_SUCH": {"value": 1}}}, 'setup: line 1: '),
    ({"registers": []}, "setup: line 1: "),
], ids=["out of range", "unknown register", "no registers object"])
def test_malformed_setup_is_refused(device, setup, message):
    with pytest.raises(qts48517.UsageError, match=message):
        device.load_setup(setup)


def test_unreadable_setup_file(device, tmp_path):
    with pytest.raises(qts48517.DeviceError, match="cannot open .*missing.json"):
        device.load_setup(tmp_path / "missing.json")


def test_log_writes_the_tools_datalog(device, tmp_path):
    timed = tmp_path / "timed.csv"
    assert device.log(timed, count=5) == 5
    lines = timed.read_bytes().split(b"\r\n")
    assert lines[-1] == b"" and lines[2].startswith(b"Start,")
    header = next(i for i, line in enumerate(lines) if line.startswith(b"Index,"))
    assert lines[header].startswith(b"Index,Time,Supply,")
    records = lines[header + 2:-1]
    assert [r.split(b",")[0] for r in records] == [b"1", b"2", b"3", b"4", b"5"]
    assert all(r.split(b",")[-3] == b"New" for r in records)  # new samples only

    classic = tmp_path / "classic.csv"
    assert device.log(classic, count=5, time=False, new_only=False) == 5
    lines = classic.read_bytes().split(b"\r\n")
    assert len(lines) == 7 + 5 + 1  # the header, the records, the end of the last line
    assert not any(line.startswith(b"Start,") for line in lines)

    jsonl = tmp_path / "run.jsonl"
    assert device.log(jsonl, count=3, json=True) == 3
    first = json.loads(jsonl.read_text().splitlines()[0])
    assert first["index"] == 1 and first["t"] == 0.0 and first["time"].endswith("Z")
    assert first["SUPPLY_OUT"] == pytest.approx(3.3, abs=0.001)


def test_log_to_a_folder_that_is_not_there(device, tmp_path):
    with pytest.raises(qts48517.DeviceError, match="cannot create .*run.csv"):
        device.log(tmp_path / "no" / "run.csv", count=1)


def test_analyze_records_and_files_give_the_tools_keys(device, tmp_path):
    records = device.stream(200, new_only=False)
    figures = qts48517.analyze(records, channels=["XINCL_OUT", "TEMP_OUT"], all_samples=True)
    assert figures["records"] == 200 and figures["used"] == 200
    assert list(figures["channels"]) == ["XINCL_OUT", "TEMP_OUT"]  # in the order asked
    x = figures["channels"]["XINCL_OUT"]
    assert x["unit"] == "\u00b0" and x["count"] == 200
    assert x["mean"] == pytest.approx(records["XINCL_OUT"].mean())
    assert x["std"] == pytest.approx(records["XINCL_OUT"].std(ddof=1), abs=1e-12)
    assert {"tau", "n", "adev", "oadev", "mdev"} <= set(x["allan"][0])
    assert "tempco" in x and "tempco" not in figures["channels"]["TEMP_OUT"]
    # Only records flagged new count unless all_samples.
    assert qts48517.analyze(records)["used"] == int(records["new_data"].sum())

    timed = tmp_path / "timed.csv"
    device.log(timed, count=50)
    assert qts48517.analyze(timed)["records"] == 50
    classic = tmp_path / "classic.csv"
    device.log(classic, count=50, time=False, new_only=False)
    with pytest.raises(qts48517.UsageError, match="has no times: give --interval S"):
        qts48517.analyze(classic)
    assert qts48517.analyze(classic, interval=0.1, all_samples=True)["records"] == 50


def test_analyze_gives_the_tools_json_byte_for_byte(device, tmp_path):
    tool = os.environ.get("QTS48517_CLI")
    if not tool:
        pytest.skip("the tool's path is not given (QTS48517_CLI)")
    timed = tmp_path / "timed.csv"
    device.log(timed, count=120)
    for channels in ([], ["YINCL_OUT", "XINCL_OUT"]):
        asked = [a for name in channels for a in ("--channel", name)]
        printed = subprocess.run([tool, "analyze", str(timed), "--json", *asked],
                                 check=True, capture_output=True, text=True).stdout
        figures = qts48517.analyze(timed, channels=channels or None)
        assert json.dumps(figures, indent=2, ensure_ascii=False) + "\n" == printed
    # The same at another confidence level.
    printed = subprocess.run([tool, "analyze", str(timed), "--json", "--confidence", "0.95"],
                             check=True, capture_output=True, text=True).stdout
    figures = qts48517.analyze(timed, confidence=0.95)
    assert json.dumps(figures, indent=2, ensure_ascii=False) + "\n" == printed


def test_analyze_gives_error_bars_at_the_confidence_asked():
    with qts48517.open(simulate=True, noise=True) as noisy:
        records = noisy.stream(400, new_only=False)
    narrow = qts48517.analyze(records, channels=["XINCL_OUT"], all_samples=True)
    wide = qts48517.analyze(records, channels=["XINCL_OUT"], all_samples=True, confidence=0.95)
    assert narrow["confidence"] == 0.683 and wide["confidence"] == 0.95
    for one, other in zip(narrow["channels"]["XINCL_OUT"]["allan"],
                          wide["channels"]["XINCL_OUT"]["allan"]):
        assert {"edf", "lo", "hi", "alpha", "noise", "hdev", "hdev_n"} <= set(one)
        if one["edf"] is None:
            continue
        assert one["edf"] == other["edf"]  # the level widens the interval, not the edf
        assert other["lo"] < one["lo"] < one["oadev"] < one["hi"] < other["hi"]
    x = narrow["channels"]["XINCL_OUT"]
    assert x["floor"] in ("found", "not reached")
    assert (x["bias_instability"] is None) == (x["floor"] == "not reached")
    assert x["angle_random_walk"]["unit"] == "\u00b0/\u221ah"
    with pytest.raises(qts48517.UsageError, match="confidence"):
        qts48517.analyze(records, confidence=1.5)


def test_analyze_reads_a_concatenated_record_array(device):
    # np.concatenate packs the records; their doubles then sit at offsets of no alignment.
    parts = [device.stream(40, new_only=False) for _ in range(2)]
    joined = np.concatenate(parts)
    figures = qts48517.analyze(joined, channels=["XINCL_OUT"], all_samples=True)
    assert figures["records"] == 80
    assert figures["channels"]["XINCL_OUT"]["mean"] == pytest.approx(joined["XINCL_OUT"].mean())


def test_analyze_errors(device, tmp_path):
    with pytest.raises(qts48517.DeviceError, match="missing.csv"):
        qts48517.analyze(tmp_path / "missing.csv")
    records = device.stream(20, new_only=False)
    with pytest.raises(qts48517.UsageError, match="XINCL"):
        qts48517.analyze(records, channels=["XINCL"])
