// The stand-in web services as a process of their own, for the tests that
// drive the real executables (the command line, the interface in a browser).
//
//   tk-fakeweb ROUTES.json [--port N] [--log FILE]
//
// ROUTES.json is an array of {target, status, body, contentType, headers,
// delayMs, truncate} (see support/fake_web.h). The first line written to
// standard output is the base address to put in TK_SERVICES_BASE; every
// request is then appended to the log file as one JSON line {method, target,
// headers, body}. Runs until it gets SIGTERM or SIGINT.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "lib/json.h"
#include "support/fake_web.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "pemakaian: tk-fakeweb RUTE.json [--port N] [--log BERKAS]\n");
        return 2;
    }
    uint16_t port = 0;
    std::string log_path;
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--port") port = static_cast<uint16_t>(std::stoi(argv[i + 1]));
        else if (opt == "--log") log_path = argv[i + 1];
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "tk-fakeweb: tidak dapat membuka %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto routes = tk::json_parse(text.str(), tk::DuplicateKeys::last_wins);
    if (!routes) {
        std::fprintf(stderr, "tk-fakeweb: %s\n", routes.error().text().c_str());
        return 1;
    }

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    tk::testing::FakeWeb web(port);
    if (auto loaded = web.load_routes(*routes); !loaded) {
        std::fprintf(stderr, "tk-fakeweb: %s\n", loaded.error().text().c_str());
        return 1;
    }
    std::printf("%s\n", web.base().c_str());
    std::fflush(stdout);

    // The log is written by a poller so that the server threads never wait
    // on the disk.
    std::atomic<bool> done{false};
    std::thread logger([&] {
        size_t written = 0;
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto all = web.requests();
            if (log_path.empty() || all.size() == written) continue;
            std::ofstream log(log_path, std::ios::app);
            for (; written < all.size(); ++written) {
                const auto& r = all[written];
                tk::Json line{{"method", r.method}, {"target", r.target}, {"headers", r.headers}, {"body", r.body}};
                log << tk::json_dump(line) << "\n";
            }
        }
    });
    int sig = 0;
    sigwait(&stop, &sig);
    done = true;
    logger.join();
    return 0;
}
