#pragma once
// A bench's records to the broker: each goes to the disk spool first, is published in order
// while the broker is there, and leaves the spool when the broker has acknowledged it. A
// retained status says online on every connection; the last will says offline.
#include "publish/mqttclient.h"
#include "publish/spool.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qts::publish {

struct PublisherOptions {
    MqttClientOptions client; // its will is set here
    int qos = 1;
    std::string spoolFolder;
    std::uint64_t spoolLimit = 256U << 20U;
    SpoolFullPolicy fullPolicy = SpoolFullPolicy::Stop;
    std::string run;          // this run's name, sent with each record
    std::size_t window = 512; // records handed to the client and not yet acknowledged
    double connectWaitS = 10.0;
};

struct PublisherCounts {
    std::uint64_t published = 0;    // handed to the broker (again after a reconnection, too)
    std::uint64_t acknowledged = 0; // confirmed by the broker
    std::uint64_t queued = 0;       // in the spool, not yet acknowledged
    std::uint64_t dropped = 0;      // removed unacknowledged from a full spool
    std::uint64_t recovered = 0;    // left in the spool by an earlier run
    bool connected = false;
};

class ReadingPublisher {
public:
    ReadingPublisher(PublisherOptions options, std::string onlineStatus, std::string offlineStatus);
    ~ReadingPublisher();
    ReadingPublisher(const ReadingPublisher&) = delete;
    ReadingPublisher& operator=(const ReadingPublisher&) = delete;

    static std::string ReadingsTopic(const std::string& topic) { return topic + "/readings"; }
    static std::string StatusTopic(const std::string& topic) { return topic + "/status"; }

    // Connects; false when the broker is away (records wait in the spool). Throws MqttError
    // for a refused certificate or login.
    bool Start();
    // Keeps one record (line end removed) and publishes what may go. Throws SpoolError or
    // MqttError.
    void Publish(std::int64_t index, const std::string& line);
    // Takes the broker's answers for up to waitS and publishes what may go.
    void Pump(double waitS);
    // Pumps until every record is acknowledged, timeoutS has passed or stop says so; true when
    // the spool is empty.
    bool Drain(double timeoutS, const std::function<bool()>& stop,
               const std::function<void()>& progress);
    // Publishes the offline status (retained), waits briefly for it and disconnects.
    void Finish(const std::string& offlineStatus);

    PublisherCounts Counts() const;
    const std::string& SpoolFolder() const { return m_spool.Folder(); }
    // What damage the spool passed over when it opened, one line each.
    const std::vector<std::string>& SpoolDamage() const { return m_spool.DamageNotes(); }
    // Why the broker is not connected, empty while it is.
    const std::string& AwayCause() const { return m_awayCause; }

private:
    void HandOut();
    // Pumps while connected until the spool is empty or timeoutS has passed.
    void SendWaiting(double timeoutS);
    void Handle(const MqttEvents& events);

    PublisherOptions m_options;
    std::string m_onlineStatus;
    Spool m_spool;
    std::unique_ptr<MqttClient> m_client;
    std::unordered_map<int, std::uint64_t> m_inFlight; // message id -> spool number
    bool m_connected = false;
    int m_connections = 0;
    std::uint64_t m_published = 0;
    std::uint64_t m_acknowledged = 0;
    std::string m_awayCause;
};

} // namespace qts::publish
