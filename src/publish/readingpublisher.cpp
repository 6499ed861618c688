#include "publish/readingpublisher.h"

#include <chrono>

namespace qts::publish {

ReadingPublisher::ReadingPublisher(PublisherOptions options, std::string onlineStatus,
                                   std::string offlineStatus)
    : m_options(std::move(options)), m_onlineStatus(std::move(onlineStatus)),
      m_spool(m_options.spoolFolder, m_options.spoolLimit, m_options.fullPolicy) {
    m_options.client.will =
        MqttWill{StatusTopic(m_options.client.url.topic), std::move(offlineStatus), 1, true};
    m_client = std::make_unique<MqttClient>(m_options.client);
}

ReadingPublisher::~ReadingPublisher() = default;

bool ReadingPublisher::Start() {
    const bool connected = m_client->Start(m_options.connectWaitS);
    Handle(m_client->TakeEvents(0.0));
    if (connected && !m_connected) {
        m_connected = true;
    }
    HandOut();
    // What an earlier run left goes before this run's records: on a disk that filled up, its
    // room is what the new records need.
    SendWaiting(m_options.connectWaitS);
    return m_connected;
}

void ReadingPublisher::Publish(std::int64_t index, const std::string& line) {
    std::string payload = line;
    while (!payload.empty() && (payload.back() == '\n' || payload.back() == '\r')) {
        payload.pop_back();
    }
    try {
        m_spool.Append(index, m_options.run, payload);
    } catch (const SpoolNoRoom&) {
        // The disk is full of records waiting for the broker: once it has them, their room
        // takes this one.
        SendWaiting(m_options.connectWaitS);
        m_spool.Append(index, m_options.run, payload);
    }
    Pump(0.0);
}

void ReadingPublisher::SendWaiting(double timeoutS) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
    while (m_connected && m_spool.Waiting() > 0 && std::chrono::steady_clock::now() < until) {
        Pump(0.05);
    }
}

void ReadingPublisher::Pump(double waitS) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitS);
    do {
        const double left =
            std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
        Handle(m_client->TakeEvents(left > 0 ? left : 0.0));
        HandOut();
    } while (std::chrono::steady_clock::now() < until);
}

void ReadingPublisher::Handle(const MqttEvents& events) {
    if (!events.failure.empty()) {
        throw MqttError(events.failure);
    }
    if (events.connections > 0) {
        ++m_connections;
        // Whatever was in flight on the old connection goes again; subscribers drop the
        // copies by index.
        m_inFlight.clear();
        m_spool.Rewind();
        m_client->Publish(StatusTopic(m_options.client.url.topic), m_onlineStatus, 1, true, {});
        m_awayCause.clear();
    }
    for (const int mid : events.acknowledged) {
        const auto it = m_inFlight.find(mid);
        if (it != m_inFlight.end()) {
            m_spool.Acknowledge(it->second);
            m_inFlight.erase(it);
            ++m_acknowledged;
        }
    }
    if (!events.disconnectCause.empty()) {
        m_awayCause = events.disconnectCause;
    }
    m_connected = events.connected;
}

void ReadingPublisher::HandOut() {
    while (m_connected && m_inFlight.size() < m_options.window) {
        const auto record = m_spool.NextUnsent();
        if (!record) {
            return;
        }
        const auto mid = m_client->Publish(ReadingsTopic(m_options.client.url.topic),
                                           record->payload, m_options.qos, false, record->run);
        if (!mid) {
            // Not connected after all: hand it out again on the next connection.
            m_spool.Rewind();
            m_connected = false;
            return;
        }
        m_inFlight.emplace(*mid, record->seq);
        ++m_published;
    }
}

bool ReadingPublisher::Drain(double timeoutS, const std::function<bool()>& stop,
                             const std::function<void()>& progress) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
    while (m_spool.Waiting() > 0 && std::chrono::steady_clock::now() < until && !stop()) {
        Pump(0.1);
        progress();
    }
    m_spool.Sync();
    return m_spool.Waiting() == 0;
}

void ReadingPublisher::Finish(const std::string& offlineStatus) {
    if (m_connected) {
        const auto mid =
            m_client->Publish(StatusTopic(m_options.client.url.topic), offlineStatus, 1, true, {});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        bool done = !mid;
        while (!done && std::chrono::steady_clock::now() < until) {
            const MqttEvents events = m_client->TakeEvents(0.1);
            for (const int acked : events.acknowledged) {
                done = done || acked == *mid;
            }
        }
    }
    m_client->Disconnect();
    m_spool.Close();
}

PublisherCounts ReadingPublisher::Counts() const {
    PublisherCounts c;
    c.published = m_published;
    c.acknowledged = m_acknowledged;
    c.queued = m_spool.Waiting();
    c.dropped = m_spool.Dropped();
    c.recovered = m_spool.Recovered();
    c.connected = m_connected;
    return c;
}

} // namespace qts::publish
