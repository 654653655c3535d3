// The pool that runs the blocking work of asynchronous IPC commands (network
// calls, their own database connections), so that the thread delivering IPC
// calls never waits for them. Threads are made on demand when every worker
// is busy, up to a ceiling, and leave after a while without work: a slow AI
// request must not hold up a Wikipedia lookup queued behind it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tk {

class WorkerPool {
public:
    explicit WorkerPool(size_t max_threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues one task; it runs on a worker thread. A task must not throw.
    void submit(std::function<void()> task);
    // Blocks until the queue is empty and no task is running.
    void wait_idle();

private:
    void worker();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    size_t max_threads_;
    size_t threads_ = 0;
    size_t waiting_ = 0;
    size_t running_ = 0;
    bool stopping_ = false;
};

// The process-wide pool of the asynchronous commands.
WorkerPool& async_pool();

}  // namespace tk
