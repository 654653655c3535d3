// A tiny HTTP server on 127.0.0.1 standing in for a web service: fixed
// answers per path, and a record of the paths asked for.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tk::testing {

// One background thread answers connections one after another, while the test thread calls set()
// and requested(). The mutex guards answers_ and requested_, which both threads use.
class LoopbackHttp {
public:
    struct Answer {
        int status = 200;
        std::string body;
        // When false, no Content-Length is sent and the client learns the body's end from the
        // closed connection.
        bool announce_length = true;
    };

    // The port in addr stays 0, so the system picks a free one and getsockname() reads it back for
    // url(). Listening starts before the thread does, so a client may connect as soon as the
    // constructor returns.
    LoopbackHttp() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the socket down wakes the thread out of a blocking accept(); without that, join()
    // could wait forever.
    ~LoopbackHttp() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void set(const std::string& path, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(a);
    }
    std::vector<std::string> requested() {
        std::lock_guard lock(mutex_);
        return requested_;
    }

private:
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::string req;
            char buf[4096];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers.
            while (req.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            std::string path;
            // "GET /a?x=1 HTTP/1.1" gives "/a?x=1": the query is part of the key that set() must
            // use.
            if (auto sp = req.find(' '); sp != std::string::npos)
                path = req.substr(sp + 1, req.find(' ', sp + 1) - sp - 1);
            Answer a{404, "not found"};
            {
                // The answer is copied under the lock and sent after its release, so a slow client
                // does not block set().
                std::lock_guard lock(mutex_);
                requested_.push_back(path);
                if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
            }
            std::string head = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
            if (a.announce_length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
            head += "\r\n";
            std::string out = head + a.body;
            // write() may take just part of the data.
            for (size_t sent = 0; sent < out.size();) {
                ssize_t n = ::write(c, out.data() + sent, out.size() - sent);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> requested_;
};

}  // namespace tk::testing
