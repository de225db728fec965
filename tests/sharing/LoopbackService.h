// A real HTTP service on the loopback address standing in for the hosting and the sharing
// service: it records what it received and fails in the ways a service can, on request.
#pragma once

#include "SharingProtocol.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Unnamed, as when it lived in one test file: each test file gets its own copy.
namespace {

// A value the service's thread and the test share: the test learns that a request was served
// only through the socket, an order the sanitizer does not see, so every access takes a lock.
template <typename T> class Shared {
public:
    Shared& operator=(T value) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
        return *this;
    }
    T Get() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    template <typename U> friend bool operator==(const Shared& a, const U& b) { return a.Get() == b; }
    friend std::ostream& operator<<(std::ostream& out, const Shared& a) {
        return out << ::testing::PrintToString(a.Get());
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

// The two scripts of the services, with failures on request.
class Service {
public:
    enum class FailureKind { kNone, kStatus500, kHuge, kCloseMidAnswer, kStall, kRedirect };

    Service() {
        server.Get("/cgi-bin/share.exe", [this](const httplib::Request& req, httplib::Response& res) {
            ++galleryQueries;
            std::this_thread::sleep_for(std::chrono::milliseconds(galleryDelayMs.load()));
            query = req.get_param_value("cmd") + "/" + req.get_param_value("uid");
            galleryUpld = req.has_param("upld") ? req.get_param_value("upld") : "(none)";
            accept = req.get_header_value("Accept");
            res.set_content(galleryAnswer.Get(), "text/html");
        });
        const auto upload = [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) {
            ++uploads;
            // The fields in the order they travel (the parsed request keeps them sorted by name).
            std::vector<httplib::MultipartFormData> fields;
            reader(
                [&](const httplib::MultipartFormData& field) {
                    fields.push_back(field);
                    return true;
                },
                [&](const char* data, std::size_t length) {
                    fields.back().content.append(data, length);
                    return true;
                });
            std::vector<std::string> order;
            std::string file, type, user, gallery;
            bool upld = false;
            for (const httplib::MultipartFormData& field : fields) {
                order.push_back(field.name);
                if (field.name == "upfile") {
                    file = field.content;
                    type = field.content_type;
                } else if (field.name == "UID") {
                    user = field.content;
                } else if (field.name == "PID") {
                    gallery = field.content;
                } else if (field.name == "UPLD") {
                    upld = true;
                }
            }
            fieldOrder = order;
            received = file;
            contentType = type;
            uid = user;
            pid = gallery;
            hasUpld = upld;
            accept = req.get_header_value("Accept");
            const std::string answer = uploadAnswer.Get();
            switch (failure) {
            case FailureKind::kNone:
                res.set_content(answer, "text/html");
                break;
            case FailureKind::kStatus500:
                res.status = 500;
                res.set_content("OK!\r\nURL=http://x/a.jpg\r\n", "text/html");
                break;
            case FailureKind::kHuge:
                res.set_content("OK!\r\n" + std::string(200 * 1024, 'x'), "text/html");
                break;
            case FailureKind::kCloseMidAnswer:
                res.set_content_provider(1000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset > 0)
                        return false; // the connection ends after the first part
                    sink.write("OK!\r\nURL=http://", 16);
                    return true;
                });
                break;
            case FailureKind::kRedirect:
                res.set_redirect("file:///etc/passwd");
                break;
            case FailureKind::kStall:
                std::this_thread::sleep_for(std::chrono::seconds(4));
                res.set_content(answer, "text/html");
                break;
            }
        };
        server.Post("/cgi-bin/upload.exe", upload);
        server.Post("/cgi-bin/share.exe", upload);
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(server.is_running()) << "the loopback service did not start within 10 s";
    }
    ~Service() {
        server.stop();
        thread.join();
    }
    vantorel::ServiceAddresses Addresses() const {
        const QString base = "http://127.0.0.1:" + QString::number(port);
        return {base, base};
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    Shared<std::string> galleryAnswer, uploadAnswer, received, contentType, uid, pid, query, galleryUpld, accept;
    Shared<std::vector<std::string>> fieldOrder;
    Shared<bool> hasUpld;
    std::atomic<FailureKind> failure{FailureKind::kNone};
    std::atomic<int> galleryDelayMs{0};             // the gallery list answers this much later
    std::atomic<int> galleryQueries{0}, uploads{0}; // requests served
};

} // namespace
