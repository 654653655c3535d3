/*
 * Runs queued tasks on detached threads sharing one mutex-guarded queue. submit wakes or starts a
 * worker, which takes tasks in order until it idles out or the pool stops.
 */
#include "lib/worker_pool.h"

#include <chrono>
#include <thread>

namespace tk {

namespace {
constexpr auto kIdleExit = std::chrono::seconds(10);
}

WorkerPool::WorkerPool(size_t max_threads) : max_threads_(max_threads ? max_threads : 1) {}

WorkerPool::~WorkerPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_.notify_all();
    // Workers leave only when the queue is empty, so tasks already queued still run first.
    idle_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // A woken worker stays in waiting_ until it regains the lock: with one waiting and two queued,
    // another thread starts if the ceiling allows.
    if (waiting_ >= queue_.size() || threads_ >= max_threads_) {
        work_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { worker(); }).detach();
}

void WorkerPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        bool got = work_.wait_for(lock, kIdleExit, [&] { return stopping_ || !queue_.empty(); });
        --waiting_;
        if (!got || queue_.empty()) break;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        task();
        // Destroys the captures outside the lock and before running_ drops, so wait_idle cannot
        // return ahead of that.
        task = nullptr;
        lock.lock();
        --running_;
        if (queue_.empty() && running_ == 0) idle_.notify_all();
    }
    --threads_;
    idle_.notify_all();
}

WorkerPool& async_pool() {
    // Never destroyed: tasks may still be answering while the process exits.
    static WorkerPool* pool = new WorkerPool(32);
    return *pool;
}

}  // namespace tk
