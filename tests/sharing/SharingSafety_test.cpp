// What comes from a service is shown as text, and a service that trickles cannot hold an upload.
#include "HttpClient.h"
#include "SharingProtocol.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(SharingText, ControlCharactersNeverReachTheScreen) {
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {QString("gallery\x1B[2J\x1B]0;owned\x07 one"), "gallery[2J]0;owned one"},
        {QString("a\tb\r\nc") + QChar(0x9B) + "d" + QChar(0x7F), "abcd"},
        {QString::fromUtf8("Caf\xC3\xA9 \xE2\x80\x94 ok"), QString::fromUtf8("Caf\xC3\xA9 \xE2\x80\x94 ok")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vantorel::WithoutControlCharacters(c.in), c.out) << c.in.toStdString();
    // Control characters written as numeric entities are dropped when decoded.
    EXPECT_EQ(vantorel::DecodeNumericEntities("a&#27;[31mb&#155;c&#7;d&#233;"), QString::fromUtf8("a[31mbcd\xC3\xA9"));
}

// A loopback service that answers one byte every 200 ms, for ever.
class TricklingService {
public:
    TricklingService() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const char head[] = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
            bool open = ::send(client, head, sizeof head - 1, MSG_NOSIGNAL) > 0;
            for (int i = 0; open && !m_stop && i < 300; ++i) { // bounded: at most a minute
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                open = ::send(client, "x", 1, MSG_NOSIGNAL) == 1;
            }
            ::close(client);
        });
    }
    ~TricklingService() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QString Url() const { return QString("http://127.0.0.1:%1/list").arg(m_port); }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST(SharingTransfer, AnUploadEndsAtItsOverallTimeLimit) {
    TricklingService service;
    vantorel::HttpClient client;
    client.TotalTimeoutSeconds = 2; // the preference "UploadTimeout", shortened for the test
    QByteArray answer;
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.Get(service.Url(), answer, error));
    EXPECT_FALSE(error.isEmpty());
    // A bound that only a working limit keeps (the service would trickle for a minute).
    EXPECT_LT(clock.elapsed(), 30000) << error.toStdString();
}

} // namespace
