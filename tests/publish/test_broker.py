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

if __name__ == "__main__":
    if len(sys.argv) > 1:
        TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
