/*
 * The constructor binds a listening socket and starts one background thread, which takes
 * connections in turn: it reads a request, stores a copy, calls the handler and sends the answer,
 * then closes the connection. The handler therefore runs on that thread, while the test reads
 * results from its own. The request list is shared under a mutex, and the stop flag and the
 * cut-off count are atomic. Destruction raises the flag and waits for the thread.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one request per connection, answered by the
// test's handler, with every request kept for inspection. Answers may be slowed down or cut short
// to play a slow or broken server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackHttpServer {
public:
    struct Request {
        std::string method, target, headers, body;
        // The value of a header (case-insensitive name), "" when absent.
        std::string Header(const std::string& name) const
        {
            // The search starts at the first line break, which skips the request line. Comparing
            // the colon too keeps "Content" from matching "Content-Length:".
            size_t at = 0;
            while ((at = headers.find("\r\n", at)) != std::string::npos) {
                at += 2;
                if (strncasecmp(headers.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
                    size_t begin = headers.find_first_not_of(' ', at + name.size() + 1);
                    return headers.substr(begin, headers.find("\r\n", begin) - begin);
                }
            }
            return "";
        }
    };
    struct Response {
        int status = 200;
        std::string body;
        // A value above the body's size makes the connection close before the client has all it
        // was promised.
        size_t announcedLength = std::string::npos; // Content-Length sent; npos: the body's size
        size_t chunkBytes = 0;                      // send the body in pieces of this size...
        int chunkDelayMs = 0;                       // ...with a pause after each
    };
    static Response Answer(int status, std::string body = "")
    {
        Response response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler) : m_handler(std::move(handler))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays zero here, so the system picks a free one and getsockname reads it back
        // for Url.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Started last, once the port is known and every member is constructed, because Serve uses
        // them at once.
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpServer()
    {
        m_stopping = true;
        if (m_thread.joinable())
            m_thread.join();
        // Closed only after the join, since the thread still polls and accepts on this descriptor
        // until then.
        close(m_listener);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<Request> Requests()
    {
        // Returns a copy, as the server thread may append while the test looks at the list.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Connections whose answer was cut off because the client went away.
    int Abandoned() const { return m_abandoned; }

private:
    void Serve()
    {
        while (!m_stopping) {
            pollfd wait{m_listener, POLLIN, 0};
            // The 20 ms limit lets an idle loop notice the stop flag without needing a connection
            // to wake it.
            if (poll(&wait, 1, 20) <= 0)
                continue;
            int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            Respond(client);
            close(client);
        }
    }

    // Appends whatever one receive delivers. False means two seconds of silence, a closed
    // connection or an error; Respond then gives up without recording or answering the request.
    bool ReadMore(int client, std::string& data)
    {
        pollfd wait{client, POLLIN, 0};
        if (poll(&wait, 1, 2000) <= 0)
            return false;
        char buffer[65536];
        ssize_t got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(got));
        return true;
    }

    bool SendAll(int client, const char* data, size_t length)
    {
        while (length > 0) {
            // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // vanished client into an error return instead of a SIGPIPE that would end the test
            // program.
            ssize_t sent = send(client, data, length, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            length -= static_cast<size_t>(sent);
        }
        return true;
    }

    void Respond(int client)
    {
        std::string data;
        size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(client, data))
                return;
        Request request;
        // Keeps the last header's line break, which Header needs to find the end of that value.
        request.headers = data.substr(0, headerEnd + 2);
        const size_t space = data.find(' ');
        request.method = data.substr(0, space);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 6 - 3 - 1 = 2 characters
        // from 4: "/a".
        request.target = data.substr(space + 1, data.find(' ', space + 1) - space - 1);
        const std::string length = request.Header("Content-Length");
        const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
        // A client that sent this header may hold its body back until it gets the interim reply,
        // so it must go out before the body is awaited.
        if (strcasecmp(request.Header("Expect").c_str(), "100-continue") == 0)
            SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n", 25);
        while (data.size() < headerEnd + 4 + bodyLength)
            if (!ReadMore(client, data))
                return;
        request.body = data.substr(headerEnd + 4, bodyLength);
        {
            // The lock ends before the handler runs, so a handler may itself call Requests.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }

        const Response response = m_handler(request);
        const size_t announced =
            response.announcedLength == std::string::npos ? response.body.size() : response.announcedLength;
        const std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                                 " Answer\r\nContent-Length: " + std::to_string(announced) +
                                 "\r\nConnection: close\r\n\r\n";
        if (!SendAll(client, head.data(), head.size()))
            return;
        const size_t step = response.chunkBytes ? response.chunkBytes : response.body.size();
        // A body of 10 bytes with chunkBytes 4 goes out as 4, 4 and 2. An empty body gives a step
        // of 0 but never enters the loop. Checking the flag here lets destruction cut a slow
        // answer short.
        for (size_t at = 0; at < response.body.size() && !m_stopping; at += step) {
            if (!SendAll(client, response.body.data() + at, std::min(step, response.body.size() - at))) {
                ++m_abandoned;
                return;
            }
            if (response.chunkDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(response.chunkDelayMs));
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_abandoned{0};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Request> m_requests;
};

} // namespace testsupport
