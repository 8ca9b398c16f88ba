#include "ai/http_client.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/loopback_server.h"
#include "../support/wait.h"

namespace vireo {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(HttpClient, PostsJsonWithTheBearerKey) {
    testing::LoopbackServer loopback;
    std::string authorization, content_type, body;
    loopback.server().Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        authorization = request.get_header_value("Authorization");
        content_type = request.get_header_value("Content-Type");
        body = request.body;
        response.set_content(R"({"ok":true})", "application/json");
    });
    auto client = shared_http_client().value();
    auto response = client->send({.method = "POST",
                                  .url = loopback.url("/v1/chat/completions"),
                                  .headers = {"Content-Type: application/json"},
                                  .bearer_token = "sk-test-123",
                                  .body = R"({"model":"m"})"});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"ok":true})");
    EXPECT_EQ(authorization, "Bearer sk-test-123");
    EXPECT_EQ(content_type, "application/json");
    EXPECT_EQ(body, R"({"model":"m"})");
}

TEST(HttpClient, SharedClientIsBuiltOnceWithTheProcessSettings) {
    auto first = shared_http_client().value();
    auto second = shared_http_client().value();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first->settings().connect_timeout, 15s);
    EXPECT_EQ(first->settings().request_timeout, 120s);
    EXPECT_EQ(first->settings().idle_connection_lifetime, 90s);
}

TEST(HttpClient, ErrorStatusesAreResponsesToo) {
    testing::LoopbackServer loopback;
    loopback.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("nope", "text/plain");
    });
    auto response = shared_http_client().value()->send({.url = loopback.url("/missing")});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "nope");
}

TEST(HttpClient, StreamsTheBodyToTheSinkAsItArrives) {
    testing::LoopbackServer loopback;
    // The second line is written only once the sink has the first: a body held back until its end
    // would leave the server waiting out its bound.
    auto first_seen = testing::Gate::make();
    auto second_waited = std::make_shared<std::atomic<bool>>(false);
    loopback.server().Get("/stream", [=](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/event-stream", [=](size_t, httplib::DataSink& sink) {
            sink.write("data: one\n\n", 11);
            *second_waited = first_seen->wait();
            sink.write("data: two\n\n", 11);
            sink.done();
            return true;
        });
    });
    std::string received;
    long seen_status = 0;
    auto response =
        shared_http_client().value()->send({.url = loopback.url("/stream")}, [&](long status, std::string_view chunk) {
            seen_status = status;
            received += chunk;
            if (received.find("one") != std::string::npos)
                first_seen->open();
            return true;
        });
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(seen_status, 200);
    EXPECT_TRUE(second_waited->load()) << "the first line reached the sink before the second was sent";
    EXPECT_EQ(received, "data: one\n\ndata: two\n\n");
    EXPECT_TRUE(response->body.empty());
}

TEST(HttpClient, WholeRequestTimeoutCoversAStalledBody) {
    // The body stalls until the request has ended, so only the client's timeout can end it.
    auto ended = testing::Gate::make();
    testing::LoopbackServer loopback;
    loopback.server().Get("/stall", [ended](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [ended](size_t, httplib::DataSink& sink) {
            sink.write("partial", 7);
            ended->wait();
            sink.done();
            return true;
        });
    });
    auto client = HttpClient::create({.connect_timeout = 1s, .request_timeout = 300ms}).value();
    auto response = client->send({.url = loopback.url("/stall")});
    ended->open();
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error(), HasSubstr("imed out"));
}

TEST(HttpClient, RefusedConnectionsFailWithTheTransferText) {
    int port = 0;
    {
        testing::LoopbackServer closed;
        port = std::stoi(closed.url("").substr(std::string("http://127.0.0.1:").size()));
    }
    auto response = shared_http_client().value()->send({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().empty());
}

// Connections are kept alive and reused by later requests, but a connection is never used by two
// transfers at once: however many threads send, there are never more connections than requests
// in flight at one moment.
TEST(HttpClient, KeptAliveConnectionsServeOneTransferAtATime) {
    constexpr int k_threads = 4;
    constexpr int k_requests_each = 6;
    // The client closes its connections when it goes, so the server need not wait out this time.
    testing::LoopbackServer loopback(testing::Connections::kept_alive, 60);
    std::mutex mutex;
    std::set<int> ports;
    std::map<int, int> in_flight;
    bool overlapped = false;
    loopback.server().Get("/one", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::scoped_lock lock(mutex);
            ports.insert(request.remote_port);
            overlapped |= ++in_flight[request.remote_port] > 1;
        }
        std::this_thread::sleep_for(2ms);
        {
            std::scoped_lock lock(mutex);
            --in_flight[request.remote_port];
        }
        response.set_content("ok", "text/plain");
    });
    {
        auto client = HttpClient::create({}).value();
        std::vector<std::thread> threads;
        std::atomic<int> answered{0};
        for (int t = 0; t < k_threads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < k_requests_each; ++i) {
                    auto response = client->send({.url = loopback.url("/one")});
                    if (response && response->body == "ok")
                        ++answered;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(answered.load(), k_threads * k_requests_each);
    }
    std::scoped_lock lock(mutex);
    EXPECT_FALSE(overlapped);
    EXPECT_GE(ports.size(), 1u);
    EXPECT_LE(ports.size(), std::size_t{k_threads}) << "connections were not reused";
}

// Connections opened ahead serve the next requests to the same origin, one connection per
// request in flight; a connection that a stop closed no longer counts, and the next warm-up opens
// one in its place.
TEST(HttpClient, WarmedConnectionsServeTheNextRequestsToTheirOrigin) {
    testing::LoopbackServer loopback(testing::Connections::kept_alive, 60);
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> seen;  // method, client port
    auto gate = std::make_shared<testing::Gate>();
    auto note = [&](const httplib::Request& request) {
        std::scoped_lock lock(mutex);
        seen.emplace_back(request.method, request.remote_port);
    };
    loopback.server().Get("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
        note(request);
        response.status = 405;
    });
    // The stopped client does not wait for this handler, so it holds the gate itself.
    loopback.server().Post("/v1/chat/completions",
                           [&, gate](const httplib::Request& request, httplib::Response& response) {
                               note(request);
                               if (request.body == "wait")
                                   gate->wait();
                               response.set_content("ok", "text/plain");
                           });
    auto ports_of = [&](std::string_view method) {
        std::scoped_lock lock(mutex);
        std::set<int> ports;
        for (const auto& [seen_method, port] : seen) {
            if (seen_method == method)
                ports.insert(port);
        }
        return ports;
    };
    {
        auto client = HttpClient::create({}).value();
        std::string url = loopback.url("/v1/chat/completions");
        // Another spelling of the same origin shares its connections.
        std::string same_origin = "HTTP://127.0.0.1:" + url.substr(url.find(':', 5) + 1);

        ASSERT_TRUE(client->warm(url, 2));
        auto warmed = ports_of("HEAD");
        EXPECT_EQ(warmed.size(), 2u);
        EXPECT_EQ(client->warm_connections(same_origin), 2u);
        ASSERT_TRUE(client->warm(same_origin, 2));
        EXPECT_EQ(ports_of("HEAD").size(), 2u) << "connections already open were opened again";

        // Two requests at once, each on a warmed connection.
        std::atomic<bool> stop{false};
        std::thread waiting([&] {
            auto response = client->send({.method = "POST", .url = url, .body = "wait", .abort = &stop});
            EXPECT_FALSE(response);
        });
        ASSERT_TRUE(testing::wait_until([&] { return ports_of("POST").size() == 1; }));
        auto quick = client->send({.method = "POST", .url = url, .body = "now"});
        ASSERT_TRUE(quick) << quick.error();
        EXPECT_EQ(quick->body, "ok");
        EXPECT_EQ(ports_of("POST"), warmed);

        // The stopped request's connection is closed: one is left, and a warm-up adds one.
        stop = true;
        gate->open();
        waiting.join();
        EXPECT_EQ(client->warm_connections(url), 1u);
        ASSERT_TRUE(client->warm(url, 2));
        EXPECT_EQ(client->warm_connections(url), 2u);
        EXPECT_EQ(ports_of("HEAD").size(), 3u);
    }
}

// A service that closes idle connections takes them out of the count, and the next warm-up opens
// new ones rather than trusting the closed.
TEST(HttpClient, ConnectionsTheServiceClosedAreOpenedAgain) {
    testing::LoopbackServer loopback(testing::Connections::kept_alive, 1);
    std::mutex mutex;
    std::set<int> ports;
    loopback.server().Get("/v1/models", [&](const httplib::Request& request, httplib::Response& response) {
        std::scoped_lock lock(mutex);
        ports.insert(request.remote_port);
        response.status = 405;
    });
    auto client = HttpClient::create({}).value();
    std::string url = loopback.url("/v1/models");
    ASSERT_TRUE(client->warm(url, 2));
    EXPECT_EQ(client->warm_connections(url), 2u);
    // The server's keep-alive time for an idle connection is one second.
    ASSERT_TRUE(testing::wait_until([&] { return client->warm_connections(url) == 0; }));
    ASSERT_TRUE(client->warm(url, 2));
    EXPECT_EQ(client->warm_connections(url), 2u);
    std::scoped_lock lock(mutex);
    EXPECT_EQ(ports.size(), 4u);
}

// Connections kept for one service are not taken by requests to another.
TEST(HttpClient, ConnectionsOpenedAheadStayWithTheirOrigin) {
    testing::LoopbackServer first(testing::Connections::kept_alive, 60);
    testing::LoopbackServer second(testing::Connections::kept_alive, 60);
    for (auto* server : {&first, &second}) {
        server->server().Get("/v1/models", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
    }
    {
        auto client = HttpClient::create({}).value();
        ASSERT_TRUE(client->warm(first.url("/v1/models")));
        ASSERT_TRUE(client->warm(second.url("/v1/models")));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(client->send({.url = second.url("/v1/models")}));
        EXPECT_EQ(client->warm_connections(first.url("/")), 1u);
        EXPECT_EQ(client->warm_connections(second.url("/")), 1u);
    }
}

// A warm-up of an address without a listener fails with the transfer's own description.
TEST(HttpClient, WarmingAnUnreachableServiceFails) {
    auto client = HttpClient::create({.connect_timeout = 5s}).value();
    auto warmed = client->warm("http://127.0.0.1:1/v1/chat/completions");
    ASSERT_FALSE(warmed);
    EXPECT_THAT(warmed.error(), HasSubstr("127.0.0.1"));
    EXPECT_EQ(client->warm_connections("http://127.0.0.1:1/"), 0u);
    EXPECT_FALSE(client->warm("not a url"));
}

TEST(HttpClient, OnlyWebAddressesAreFetched) {
    auto response = shared_http_client().value()->send({.url = "file:///etc/passwd"});
    EXPECT_FALSE(response);
}

}  // namespace
}  // namespace vireo
