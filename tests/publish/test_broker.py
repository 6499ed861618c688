#!/usr/bin/python3
"""qts48517-cli against a real Mosquitto broker on a free localhost port: a password file, a
TLS listener with certificates made here, a broker outage in the middle of a run."""
import getpass
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

TOOL = os.environ.get("QTS_CLI", "qts48517-cli")
USER, PASSWORD = "bench", "s3cret-for-this-test"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw)


def make_ca(folder, name):
    key, crt = f"{folder}/{name}.key", f"{folder}/{name}.crt"
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", f"/CN={name}", "-keyout", key, "-out", crt])
    return key, crt


class Broker:
    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.tls_port = free_port()
        ca_key, self.ca = make_ca(folder, "test-ca")
        _, self.wrong_ca = make_ca(folder, "other-ca")
        key, csr, crt = (f"{folder}/server.key", f"{folder}/server.csr", f"{folder}/server.crt")
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", key, "-out", csr])
        with open(f"{folder}/san.ext", "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        run(["openssl", "x509", "-req", "-in", csr, "-CA", self.ca, "-CAkey", ca_key,
             "-CAcreateserial", "-days", "2", "-extfile", f"{folder}/san.ext", "-out", crt])
        self.passwords = f"{folder}/passwords"
        run(["mosquitto_passwd", "-b", "-c", self.passwords, USER, PASSWORD])
        for path in (key, crt, self.passwords):
            os.chmod(path, 0o600)
        self.conf = f"{folder}/mosquitto.conf"
        with open(self.conf, "w") as f:
            f.write(f"""per_listener_settings false
allow_anonymous false
password_file {self.passwords}
persistence true
persistence_location {folder}/
max_queued_messages 0
log_dest file {folder}/broker.log
log_type all
user {getpass.getuser()}
listener {self.port} 127.0.0.1
listener {self.tls_port} 127.0.0.1
cafile {self.ca}
certfile {crt}
keyfile {key}
""")
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(["mosquitto", "-c", self.conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the broker did not start")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)

    def log_has(self, text):
        try:
            with open(f"{self.folder}/broker.log", errors="replace") as f:
                return text in f.read()
        except FileNotFoundError:
            return False


class BrokerTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="qts-mqtt-")
        cls.broker = Broker(cls.folder)
        cls.credentials = f"{cls.folder}/login"
        with open(cls.credentials, "w") as f:
            f.write(f"{USER}\n{PASSWORD}\n")
        os.chmod(cls.credentials, 0o600)
        cls.counter = 0

    @classmethod
    def tearDownClass(cls):
        cls.broker.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def fresh(self, name):
        BrokerTests.counter += 1
        return f"{self.folder}/{name}{BrokerTests.counter}"

    def url(self, topic, tls=False):
        port = self.broker.tls_port if tls else self.broker.port
        return f"{'mqtts' if tls else 'mqtt'}://127.0.0.1:{port}/{topic}"

    def subscriber(self, topic, count, output, json_lines=True):
        client = os.path.basename(output)
        args = [TOOL, "subscribe", self.url(topic), "--mqtt-credentials", self.credentials,
                "--count", str(count), "--output", output, "--client-id", client]
        if json_lines:
            args.append("--json")
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 10
        while not self.broker.log_has(f"Received SUBSCRIBE from {client}"):
            self.assertIsNone(p.poll(), p.stderr.read() if p.poll() is not None else "")
            self.assertLess(time.time(), deadline, "the subscriber did not subscribe")
            time.sleep(0.05)
        return p

    def bench(self, topic, extra, tls=False, credentials=None):
        return [TOOL, "--simulate", "--sim-noise", "off", "log", "--mqtt", self.url(topic, tls),
                "--mqtt-credentials", credentials or self.credentials,
                "--mqtt-spool", self.fresh("spool")] + extra

    def retained_status(self, topic):
        out = run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.broker.port),
                   "-u", USER, "-P", PASSWORD, "-t", f"{topic}/status", "-C", "1", "-W", "5"])
        return json.loads(out.stdout)

    def read_json_lines(self, path):
        with open(path) as f:
            return [json.loads(line) for line in f]

    def test_hash_takes_benches_at_any_depth(self):
        received = self.fresh("hash") + ".jsonl"
        sub = self.subscriber("hq/#", 40, received)
        for topic in ("hq/a", "hq/floor2/b"):
            bench = subprocess.run(self.bench(topic, ["--count", "20", "--interval", "0"]),
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual(bench.returncode, 0, bench.stderr)
        _, sub_err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, sub_err)
        topics = sorted({r["topic"] for r in self.read_json_lines(received)})
        self.assertEqual(topics, ["hq/a", "hq/floor2/b"])

    def test_records_arrive_whole_and_in_order(self):
        received = self.fresh("received") + ".jsonl"
        logged = self.fresh("logged") + ".jsonl"
        sub = self.subscriber("lab/order", 1000, received)
        bench = subprocess.run(self.bench("lab/order", ["--count", "1000", "--interval", "0",
                                                        "--json", "--output", logged]),
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(bench.returncode, 0, bench.stderr)
        _, sub_err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, sub_err)
        records = self.read_json_lines(received)
        self.assertEqual([r["index"] for r in records], list(range(1, 1001)))
        expected = self.read_json_lines(logged)
        for got, want in zip(records, expected):
            self.assertEqual(got.pop("topic"), "lab/order")
            self.assertEqual(got, want)

    def test_broker_outage_loses_nothing(self):
        received = self.fresh("received") + ".jsonl"
        sub = self.subscriber("lab/outage", 3000, received)
        bench = subprocess.Popen(self.bench("lab/outage", ["--count", "3000", "--interval", "3",
                                                           "--json", "--output",
                                                           self.fresh("logged")]),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 30
        while not os.path.exists(received) or sum(1 for _ in open(received)) < 800:
            self.assertLess(time.time(), deadline, "records did not arrive before the outage")
            time.sleep(0.05)
        self.broker.stop()
        time.sleep(5)
        self.assertIsNone(bench.poll(), "the run ended while the broker was away")
        self.broker.start()
        _, err = bench.communicate(timeout=90)
        self.assertEqual(bench.returncode, 0, err)
        _, sub_err = sub.communicate(timeout=60)
        self.assertEqual(sub.returncode, 0, sub_err)
        indexes = [r["index"] for r in self.read_json_lines(received)]
        self.assertEqual(sorted(indexes), list(range(1, 3001)))
        self.assertEqual(indexes, sorted(indexes), "records came out of order")

    def test_refusals_name_their_cause(self):
        wrong = self.fresh("wrong-login")
        with open(wrong, "w") as f:
            f.write(f"{USER}\nnot-the-password\n")
        cases = [
            ([], False, wrong, "refused the login"),
            (["--mqtt-ca", self.broker.wrong_ca], True, None, "certificate verify failed"),
        ]
        for extra, tls, login, message in cases:
            with self.subTest(message=message):
                args = self.bench("lab/refused", ["--count", "5", "--interval", "0"] + extra,
                                  tls, login)
                p = subprocess.run(args, capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertIn(message, p.stderr)
                self.assertNotIn("not-the-password", p.stderr + p.stdout)

    def test_tls_with_the_right_ca(self):
        args = self.bench("lab/tls", ["--count", "20", "--interval", "0"], True)
        args += ["--mqtt-ca", self.broker.ca]
        p = subprocess.run(args, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        status = self.retained_status("lab/tls")
        self.assertEqual((status["state"], status["records"]), ("offline", 20))

    def test_status_online_and_last_will(self):
        bench = subprocess.Popen(self.bench("lab/will", ["--count", "100000", "--interval", "5"]),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        status = {}
        while status.get("state") != "online":
            self.assertLess(time.time(), deadline, "no online status")
            try:
                status = self.retained_status("lab/will")
            except subprocess.CalledProcessError:
                pass
        self.assertEqual(status["version"], "1.0")
        self.assertEqual(status["interface"], "usb")
        self.assertEqual(status["setup"]["sample_period_ms"], 5.005)
        self.assertRegex(status["setup"]["date"], r"^\d{4}-\d{2}-\d{2}$")
        # Where the bench's readings come from, for the subscriber's timed datalogs.
        self.assertEqual(status["capture"]["card"], "simulated")
        self.assertTrue(status["capture"]["simulated"])
        self.assertEqual(status["capture"]["program"], "qts48517-cli 1.0")
        bench.kill()  # dies without a word: the broker sends the last will
        bench.wait()
        deadline = time.time() + 20
        while status.get("state") != "offline":
            self.assertLess(time.time(), deadline, "no last will")
            status = self.retained_status("lab/will")
        self.assertNotIn("records", status)

    def test_two_benches_through_a_broker_restart_subscribe_writes_what_they_logged(self):
        base = self.fresh("lab") + ".csv"
        sub = self.subscriber("lab2/+", 3000, base, json_lines=False)
        logs = {}
        benches = []
        # b2 logs with the Time column: its subscriber's datalog keeps the times and Start.
        for name, layout in (("b1", []), ("b2", ["--time"])):
            logs[name] = self.fresh(name) + ".csv"
            benches.append(subprocess.Popen(
                self.bench(f"lab2/{name}", ["--count", "1500", "--interval", "3", "--output",
                                            logs[name]] + layout),
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
        time.sleep(1.5)
        self.broker.stop()
        time.sleep(3)
        self.broker.start()
        for b in benches:
            _, err = b.communicate(timeout=90)
            self.assertEqual(b.returncode, 0, err)
        _, sub_err = sub.communicate(timeout=60)
        self.assertEqual(sub.returncode, 0, sub_err)
        for name, path in logs.items():
            with open(path, "rb") as f:
                logged = f.read()
            # Named by the level the wildcard stood for: the stem already says "lab".
            with open(base[:-4] + f"-{name}.csv", "rb") as f:
                self.assertEqual(f.read(), logged)
            # The timed one says where its readings came from, the classic one has no place.
            self.assertEqual(b"\r\nCard,simulated\r\n" in logged, name == "b2")
            self.assertEqual(b"\r\nRegisters," in logged, name == "b2")

    # ---- hostile messages, restarts and planted files ----

    def pub(self, topic, payload, run=None, retain=False):
        args = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.broker.port), "-u", USER,
                "-P", PASSWORD, "-V", "mqttv5", "-q", "1", "-t", topic, "-s"]
        if run:
            args += ["-D", "PUBLISH", "user-property", "run", run]
        if retain:
            args.append("-r")
        subprocess.run(args, input=payload, check=True, text=True, timeout=20)

    def reading(self, index, **extra):
        r = {"index": index, "SUPPLY_OUT": 3.3, "XACCL_OUT": 0.0, "YACCL_OUT": 0.0,
             "AUX_ADC": 0.5, "TEMP_OUT": 25.0, "XINCL_OUT": 1.0, "YINCL_OUT": 2.0,
             "ROT_OUT": 0.0, "new_data": True, "alarm": False, "STATUS": 0}
        r.update(extra)
        return json.dumps(r)

    def status(self, run, date="2027-01-03", state="online"):
        return json.dumps({"state": state, "interface": "usb", "version": "1.0", "run": run,
                           "setup": {"date": date, "loop_delay_ms": 0, "sample_period_ms": 5.005,
                                     "avg_count": 8, "self_test": False,
                                     "time_column": False}})

    def test_hostile_messages_are_skipped_and_counted(self):
        received = self.fresh("hostile") + ".jsonl"
        sub = self.subscriber("hostile/+", 2, received)
        deep = "[" * 100000 + "]" * 100000
        self.pub("hostile/a/status", deep)
        self.pub("hostile/a/readings", '{"index":' + deep + "}", run="r1")
        self.pub("hostile/a/readings", '{"index":1,"new_data":true}', run="r1")
        self.pub("hostile/a/readings", self.reading(1, topic="elsewhere"), run="r1")
        self.pub("hostile/a/readings", self.reading(2), run="r1")
        _, err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, err)
        records = self.read_json_lines(received)
        self.assertEqual([(r["topic"], r["index"]) for r in records],
                         [("hostile/a", 1), ("hostile/a", 2)])
        self.assertIn("too large or too deeply nested", err)
        self.assertIn("3 messages were skipped", err)

    def test_status_texts_stay_in_the_header_line(self):
        base = self.fresh("hdr") + ".csv"
        sub = self.subscriber("hdr/+", 3, base, json_lines=False)
        self.pub("hdr/b/status", self.status("r1", date="x\r\n77,1,2,3,4,5,6,7,New,OK,0"),
                 run=None)
        for i in (1, 2, 3):
            self.pub("hdr/b/readings", self.reading(i), run="r1")
        _, err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, err)
        with open(base[:-4] + "-b.csv", "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertTrue(lines[1].startswith(b"Date,x  77 1 2"), lines[:3])
        self.assertEqual(sum(1 for l in lines if l.startswith(b"77")), 0)

    def test_a_restarted_subscriber_adds_to_its_file(self):
        base = self.fresh("restart") + ".csv"
        client = os.path.basename(base)
        args = [TOOL, "subscribe", self.url("restart/+"), "--mqtt-credentials",
                self.credentials, "--output", base, "--client-id", client]
        self.pub("restart/b/status", self.status("r1"), retain=True)
        sub = self.subscriber("restart/+", 3, base, json_lines=False)
        for i in (1, 2, 3):
            self.pub("restart/b/readings", self.reading(i), run="r1")
        _, err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, err)
        path = base[:-4] + "-b.csv"
        with open(path, "rb") as f:
            before = f.read()
        sub = subprocess.Popen(args + ["--count", "2"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        time.sleep(1.5)
        for i in (3, 4, 5):  # 3 again: a copy the broker sends once more
            self.pub("restart/b/readings", self.reading(i), run="r1")
        _, err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, err)
        self.assertIn("continues " + path, err)
        with open(path, "rb") as f:
            after = f.read()
        self.assertTrue(after.startswith(before))
        indexes = [l.split(b",")[0] for l in after.split(b"\r\n")[7:] if l]
        self.assertEqual(indexes, [b"1", b"2", b"3", b"4", b"5"])
        self.assertEqual(after.count(b"QTS 48517 Datalog File"), 1)

    def test_one_bench_does_not_stop_the_others(self):
        base = self.fresh("names") + ".csv"
        sub = self.subscriber("names/#", 4 * 2, base, json_lines=False)
        long_level = "x" * 300
        benches = [f"names/{long_level}", "names/b\u00e4nch", "names/b\u00fcnch",
                   "names/a_b/c", "names/a/b_c"]
        for n, bench in enumerate(benches[1:] + benches[:1]):
            self.pub(f"{bench}/status", self.status(f"r{n}"), retain=True)
        for n, bench in enumerate(benches[1:]):
            for i in (1, 2):
                self.pub(f"{bench}/readings", self.reading(i), run=f"r{n}")
        _, err = sub.communicate(timeout=30)
        self.assertEqual(sub.returncode, 0, err)
        made = sorted(p for p in os.listdir(os.path.dirname(base))
                      if p.startswith(os.path.basename(base)[:-4] + "-"))
        self.assertEqual(len(made), 4, (made, err))
        self.assertNotIn("another program", err)

    def test_finished_runs_close_their_files(self):
        base = self.fresh("runs") + ".csv"
        sub = self.subscriber("runs/+", 61, base, json_lines=False)
        for n in range(30):
            run = f"r{n}"
            self.pub("runs/b/status", self.status(run))
            for i in (1, 2):
                self.pub("runs/b/readings", self.reading(i), run=run)
            self.pub("runs/b/status", self.status(run, state="offline"))
        time.sleep(0.5)
        self.assertIsNone(sub.poll())
        open_files = len(os.listdir(f"/proc/{sub.pid}/fd"))
        self.pub("runs/b/status", self.status("last"))
        self.pub("runs/b/readings", self.reading(1), run="last")
        _, err = sub.communicate(timeout=60)
        self.assertEqual(sub.returncode, 0, err)
        self.assertLess(open_files, 20)
        self.assertTrue(os.path.exists(base[:-4] + "-b-31.csv"), err)

    def test_a_spool_folder_of_another_user_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("only root can give a folder away")
        shared = self.fresh("shared")
        spool = f"{shared}/run.csv.spool"
        os.makedirs(spool)
        victim = f"{shared}/victim"
        with open(victim, "w") as f:
            f.write("keep me\n")
        os.symlink(victim, f"{spool}/00000000000000000000.seg")
        os.chown(spool, 65534, 65534)
        args = [TOOL, "--simulate", "log", "--mqtt", self.url("lab/shared"),
                "--mqtt-credentials", self.credentials, "--count", "3", "--interval", "0",
                "--output", f"{shared}/run.csv"]
        p = subprocess.run(args, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("belongs to another user", p.stderr)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep me\n")

    def test_after_a_full_disk_the_waiting_records_drain_first(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        disk = self.fresh("disk")
        os.makedirs(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk], check=True)
        try:
            spool = f"{disk}/spool"
            received = self.fresh("after-full") + ".jsonl"
            args = [TOOL, "--simulate", "--sim-noise", "off", "log", "--mqtt",
                    self.url("lab/full"), "--mqtt-credentials", self.credentials,
                    "--mqtt-spool", spool, "--interval", "0"]
            self.broker.stop()
            try:
                full = subprocess.run(args + ["--count", "100000", "--mqtt-drain", "0"],
                                      capture_output=True,
                                      text=True, timeout=120)
            finally:
                self.broker.start()
            self.assertEqual(full.returncode, 1, full.stderr)
            self.assertIn("No space left on device", full.stderr)
            waiting = int(full.stderr.split(" records wait for the broker")[0].split("(")[-1])
            self.assertGreater(waiting, 100)
            sub = self.subscriber("lab/full", waiting + 5, received)
            again = subprocess.run(args + ["--count", "5", "--mqtt-drain", "30"],
                                   capture_output=True, text=True, timeout=120)
            self.assertEqual(again.returncode, 0, again.stderr)
            _, sub_err = sub.communicate(timeout=60)
            self.assertEqual(sub.returncode, 0, sub_err)
            indexes = [r["index"] for r in self.read_json_lines(received)]
            # The earlier run's records first, in order, then the new run's five.
            self.assertEqual(indexes, list(range(1, waiting + 1)) + [1, 2, 3, 4, 5])
        finally:
            subprocess.run(["umount", "-l", disk], check=False)

    def test_a_drained_run_leaves_no_spool(self):
        spool = self.fresh("drained-spool")
        args = [TOOL, "--simulate", "log", "--mqtt", self.url("lab/drained"),
                "--mqtt-credentials", self.credentials, "--mqtt-spool", spool,
                "--count", "50", "--interval", "0"]
        p = subprocess.run(args, capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertFalse(os.path.exists(spool))


if __name__ == "__main__":
    if len(sys.argv) > 1:
        TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
