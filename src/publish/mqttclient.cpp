#include "publish/mqttclient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace qts::publish {

namespace {

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string Where(const MqttUrl& url) {
    return url.host + ":" + std::to_string(url.port);
}

} // namespace

class MqttClient::Impl {
public:
    explicit Impl(const MqttClientOptions& options) : m_options(options) {
        InitLibraryOnce();
        m_mosq = mosquitto_new(options.clientId.empty() ? nullptr : options.clientId.c_str(),
                               options.cleanSession, this);
        if (m_mosq == nullptr) {
            throw MqttError("cannot make an MQTT client: " + std::string(std::strerror(errno)));
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        mosquitto_connect_v5_callback_set(m_mosq, &Impl::OnConnect);
        mosquitto_disconnect_v5_callback_set(m_mosq, &Impl::OnDisconnect);
        mosquitto_publish_v5_callback_set(m_mosq, &Impl::OnPublish);
        mosquitto_message_v5_callback_set(m_mosq, &Impl::OnMessage);
        mosquitto_subscribe_v5_callback_set(m_mosq, &Impl::OnSubscribe);
        mosquitto_log_callback_set(m_mosq, &Impl::OnLog);
        if (options.credentials) {
            Check(mosquitto_username_pw_set(m_mosq, options.credentials->username.c_str(),
                                            options.credentials->password.c_str()),
                  "cannot set the login");
        }
        if (options.will) {
            Check(mosquitto_will_set_v5(m_mosq, options.will->topic.c_str(),
                                        static_cast<int>(options.will->payload.size()),
                                        options.will->payload.data(), options.will->qos,
                                        options.will->retain, nullptr),
                  "cannot set the last will");
        }
        if (options.url.tls) {
            const bool ownCa = !options.caFile.empty();
            const int rc =
                mosquitto_tls_set(m_mosq, ownCa ? options.caFile.c_str() : nullptr,
                                  ownCa ? nullptr : "/etc/ssl/certs", nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                throw MqttError(ownCa ? "cannot use the CA file " + options.caFile + ": " +
                                            mosquitto_strerror(rc)
                                      : std::string("cannot use the system's certificate "
                                                    "authorities: ") +
                                            mosquitto_strerror(rc));
            }
        }
    }

    ~Impl() {
        Disconnect();
        mosquitto_destroy(m_mosq);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool Start(double waitS) {
        const MqttUrl& url = m_options.url;
        mosquitto_property* properties = nullptr;
        if (!m_options.cleanSession) {
            mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                         m_options.sessionExpiryS);
        }
        const int rc = mosquitto_connect_bind_v5(m_mosq, url.host.c_str(), url.port,
                                                 m_options.keepAliveS, nullptr, properties);
        mosquitto_property_free_all(&properties);
        if (rc == MOSQ_ERR_TLS) {
            throw MqttError("the TLS connection to " + Where(url) + " failed: " + TlsCause() +
                            (m_options.caFile.empty()
                                 ? std::string{}
                                 : " (the broker's certificate checked with the CA file " +
                                       m_options.caFile + ")"));
        }
        if (rc == MOSQ_ERR_EAI) {
            throw MqttError("the broker's host name \"" + url.host + "\" is not known");
        }
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
            throw MqttError("cannot connect to " + Where(url) + ": " + mosquitto_strerror(rc));
        }
        const int connectErrno = errno;
        m_started = true;
        if (rc == MOSQ_ERR_ERRNO) {
            LostConnection(std::strerror(connectErrno));
            return false;
        }
        const auto until = Now() + std::chrono::duration<double>(waitS);
        for (;;) {
            Service(std::chrono::duration<double>(until - Now()).count());
            if (!m_pending.failure.empty()) {
                throw MqttError(m_pending.failure);
            }
            if (m_connected || Now() >= until) {
                return m_connected;
            }
        }
    }

    std::optional<int> Publish(const std::string& topic, const std::string& payload, int qos,
                               bool retain, const std::string& run) {
        mosquitto_property* properties = nullptr;
        if (!run.empty()) {
            mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, "run",
                                               run.c_str());
        }
        int mid = 0;
        const int rc =
            mosquitto_publish_v5(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                 payload.data(), qos, retain, properties);
        mosquitto_property_free_all(&properties);
        if (rc != MOSQ_ERR_SUCCESS) {
            return std::nullopt;
        }
        return mid;
    }

    void Subscribe(const std::string& pattern, int qos) {
        m_subscriptions.emplace_back(pattern, qos);
        if (m_connected) {
            SendSubscription(m_mosq, pattern, qos);
        }
    }

    // The request, remembered by its message id so that the broker's answer names the filter.
    void SendSubscription(mosquitto* mosq, const std::string& pattern, int qos) {
        int mid = 0;
        const int rc = mosquitto_subscribe_v5(mosq, &mid, pattern.c_str(), qos, 0, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_pending.failure = "cannot subscribe to " + pattern + ": " + mosquitto_strerror(rc);
            return;
        }
        m_subscribing[mid] = pattern;
    }

    MqttEvents TakeEvents(double waitS) {
        Service(waitS);
        MqttEvents events = std::move(m_pending);
        m_pending = MqttEvents{};
        events.connected = m_connected;
        return events;
    }

    void Disconnect() {
        if (!m_started) {
            return;
        }
        m_started = false;
        if (m_connected) {
            // Sent at once: no network thread, so nothing else writes the socket.
            mosquitto_disconnect_v5(m_mosq, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
            mosquitto_loop(m_mosq, 0, 1);
        }
        m_connected = false;
    }

private:
    using SteadyClock = std::chrono::steady_clock;
    static SteadyClock::time_point Now() { return SteadyClock::now(); }

    static Impl& Self(void* obj) { return *static_cast<Impl*>(obj); }

    bool HasPending() const {
        return !m_pending.acknowledged.empty() || !m_pending.messages.empty() ||
               m_pending.connections > 0 || !m_pending.failure.empty() ||
               !m_pending.disconnectCause.empty();
    }

    void LostConnection(const std::string& cause) {
        m_connected = false;
        if (m_pending.disconnectCause.empty()) {
            m_pending.disconnectCause = cause;
        }
        m_reconnectAt = Now() + std::chrono::seconds(m_reconnectDelayS);
        m_reconnectDelayS = 2;
        m_needsReconnect = true;
    }

    // The network work of the connection on the caller's thread, for up to waitS or until
    // something happens: reading and writing, keep-alive pings, reconnecting after a loss.
    // One thread for everything keeps each record to a few system calls.
    void Service(double waitS) {
        const auto until = Now() + std::chrono::duration_cast<SteadyClock::duration>(
                                       std::chrono::duration<double>(std::max(0.0, waitS)));
        for (;;) {
            if (!m_started) {
                return;
            }
            if (m_needsReconnect) {
                if (Now() >= m_reconnectAt) {
                    const int rc = mosquitto_reconnect_async(m_mosq);
                    m_needsReconnect = false;
                    if (rc != MOSQ_ERR_SUCCESS) {
                        LostConnection(rc == MOSQ_ERR_ERRNO ? std::strerror(errno)
                                                            : mosquitto_strerror(rc));
                    }
                } else {
                    const auto wake = std::min(until, m_reconnectAt);
                    if (wake > Now()) {
                        std::this_thread::sleep_for(wake - Now());
                    }
                }
            }
            if (!m_needsReconnect) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - Now());
                const int timeoutMs =
                    static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100));
                const int rc = mosquitto_loop(m_mosq, timeoutMs, 1);
                if (rc != MOSQ_ERR_SUCCESS) {
                    LostConnection(rc == MOSQ_ERR_ERRNO ? std::strerror(errno)
                                                        : mosquitto_strerror(rc));
                } else if (m_connected) {
                    m_reconnectDelayS = 1;
                }
            }
            if (HasPending() || Now() >= until) {
                return;
            }
        }
    }

    void Check(int rc, const char* what) const {
        if (rc != MOSQ_ERR_SUCCESS) {
            throw MqttError(std::string(what) + ": " + mosquitto_strerror(rc));
        }
    }

    std::string TlsCause() const {
        if (m_lastTlsError.find("certificate verify failed") != std::string::npos) {
            return "the broker's certificate was not accepted (certificate verify failed)";
        }
        return m_lastTlsError.empty() ? std::string("a TLS error occurred") : m_lastTlsError;
    }

    static void OnConnect(mosquitto* mosq, void* obj, int rc, int /*flags*/,
                          const mosquitto_property* /*props*/) {
        Impl& self = Self(obj);
        if (rc != 0) {
            const bool login =
                rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED;
            self.m_pending.failure =
                "the broker at " + Where(self.m_options.url) +
                (login ? " refused the login (" + std::string(mosquitto_reason_string(rc)) +
                             "): check the user name and password"
                       : " refused the connection: " + std::string(mosquitto_reason_string(rc)));
            // Retrying with the same login or protocol gets the same answer.
            mosquitto_disconnect(mosq);
            return;
        }
        self.m_connected = true;
        self.m_everConnected = true;
        ++self.m_pending.connections;
        for (const auto& [pattern, qos] : self.m_subscriptions) {
            self.SendSubscription(mosq, pattern, qos);
        }
    }

    // A refused subscription receives nothing, ever: that is a failure, not a quiet run.
    static void OnSubscribe(mosquitto* /*mosq*/, void* obj, int mid, int count, const int* granted,
                            const mosquitto_property* /*props*/) {
        Impl& self = Self(obj);
        const auto it = self.m_subscribing.find(mid);
        const std::string pattern = it != self.m_subscribing.end() ? it->second : "a topic";
        if (it != self.m_subscribing.end()) {
            self.m_subscribing.erase(it);
        }
        for (int i = 0; i < count; ++i) {
            if (granted[i] >= 0x80) {
                self.m_pending.failure = "the broker at " + Where(self.m_options.url) +
                                         " refused the subscription to " + pattern + ": " +
                                         mosquitto_reason_string(granted[i]);
            }
        }
    }

    static void OnDisconnect(mosquitto* /*mosq*/, void* obj, int rc,
                             const mosquitto_property* /*props*/) {
        Impl& self = Self(obj);
        self.m_connected = false;
        if (rc != 0) {
            self.m_pending.disconnectCause = mosquitto_strerror(rc);
        }
    }

    static void OnPublish(mosquitto* /*mosq*/, void* obj, int mid, int reasonCode,
                          const mosquitto_property* /*props*/) {
        Impl& self = Self(obj);
        if (reasonCode >= 0x80) {
            // The broker took the message but will not deliver it (an access rule, a quota).
            self.m_pending.failure = "the broker at " + Where(self.m_options.url) +
                                     " refused a record: " + mosquitto_reason_string(reasonCode);
        } else {
            self.m_pending.acknowledged.push_back(mid);
        }
    }

    static void OnMessage(mosquitto* /*mosq*/, void* obj, const mosquitto_message* message,
                          const mosquitto_property* props) {
        Impl& self = Self(obj);
        MqttMessage m;
        m.topic = message->topic;
        m.payload.assign(static_cast<const char*>(message->payload),
                         static_cast<std::size_t>(message->payloadlen));
        m.retained = message->retain;
        char* name = nullptr;
        char* value = nullptr;
        bool skipFirst = false;
        for (const mosquitto_property* p = props;
             (p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &name, &value,
                                                      skipFirst)) != nullptr;
             skipFirst = true) {
            if (std::strcmp(name, "run") == 0) {
                m.run = value;
            }
            std::free(name);
            std::free(value);
            name = nullptr;
            value = nullptr;
        }
        self.m_pending.messages.push_back(std::move(m));
    }

    static void OnLog(mosquitto* /*mosq*/, void* obj, int level, const char* text) {
        if (level != MOSQ_LOG_ERR || std::strstr(text, "SSL") == nullptr) {
            return;
        }
        Impl& self = Self(obj);
        self.m_lastTlsError = text;
        // A certificate that is not accepted, or any
        // TLS failure before the first connection, will not mend by retrying.
        const bool certificate = std::strstr(text, "certificate verify failed") != nullptr;
        if (certificate || !self.m_everConnected) {
            self.m_pending.failure = "the TLS connection to " + Where(self.m_options.url) +
                                     " failed: " +
                                     (certificate ? std::string("the broker's certificate was "
                                                                "not accepted (certificate "
                                                                "verify failed)")
                                                  : std::string(text)) +
                                     (self.m_options.caFile.empty()
                                          ? std::string{}
                                          : "; checked with the CA file " + self.m_options.caFile);
        }
    }

    // The library calls the callbacks above from inside mosquitto_loop, on the caller's thread:
    // one thread touches this state, so it needs no lock.
    MqttClientOptions m_options;
    mosquitto* m_mosq = nullptr;
    bool m_started = false;
    bool m_needsReconnect = false;
    int m_reconnectDelayS = 1;
    SteadyClock::time_point m_reconnectAt{};
    MqttEvents m_pending;
    bool m_connected = false;
    bool m_everConnected = false;
    std::vector<std::pair<std::string, int>> m_subscriptions;
    std::map<int, std::string> m_subscribing; // requests the broker has not answered, by id
    std::string m_lastTlsError;
};

MqttClient::MqttClient(const MqttClientOptions& options)
    : m_impl(std::make_unique<Impl>(options)) {}
MqttClient::~MqttClient() = default;

bool MqttClient::Start(double waitS) {
    return m_impl->Start(waitS);
}

std::optional<int> MqttClient::Publish(const std::string& topic, const std::string& payload,
                                       int qos, bool retain, const std::string& run) {
    return m_impl->Publish(topic, payload, qos, retain, run);
}

void MqttClient::Subscribe(const std::string& pattern, int qos) {
    m_impl->Subscribe(pattern, qos);
}

MqttEvents MqttClient::TakeEvents(double waitS) {
    return m_impl->TakeEvents(waitS);
}

void MqttClient::Disconnect() {
    m_impl->Disconnect();
}

} // namespace qts::publish
