/*
 * Runs a row producer on a background thread and hands its rows to the caller in their order. Full
 * batches pass through ready_ to taking_, and used ones return through spare_ for refilling, with
 * one mutex guarding both queues. A batch marked last or failed ends the thread.
 */
#include "import/rows_ahead.h"

#include <system_error>
#include <utility>

namespace tk {

RowsAhead::RowsAhead(Make make, size_t batch_rows, size_t batches)
    : make_(std::move(make)), batch_rows_(batch_rows), batches_(batches) {}

std::unique_ptr<RowsAhead> RowsAhead::start(Make make, size_t batch_rows, size_t batches) {
    // Null here, or when the thread cannot start, means the caller gets no reader and must cope
    // without one.
    if (std::thread::hardware_concurrency() <= 1) return nullptr;
    std::unique_ptr<RowsAhead> out(new RowsAhead(std::move(make), batch_rows, batches));
    try {
        out->thread_ = std::thread([r = out.get()] { r->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return out;
}

RowsAhead::~RowsAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RowsAhead::run() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            // Limits the finished batches waiting; the one being filled and the one being taken
            // come on top.
            room_.wait(lock, [&] { return stop_ || ready_.size() < batches_; });
            if (stop_) return;
            if (!spare_.empty()) {
                batch = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        batch.count = 0;
        batch.last = false;
        batch.failure.reset();
        batch.rows.resize(batch_rows_);
        while (batch.count < batch_rows_) {
            // A taker that has gone wants none of the rows left.
            if (stop_.load(std::memory_order_relaxed)) return;
            auto more = make_(batch.rows[batch.count]);
            if (!more) {
                // Rows made before the failure still count: if the 41st call fails, next gives 40
                // rows, then the error.
                batch.failure = std::move(more).error();
                break;
            }
            if (!*more) {
                batch.last = true;
                break;
            }
            ++batch.count;
        }
        const bool ended = batch.last || batch.failure;
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(batch));
        }
        filled_.notify_one();
        if (ended) return;
    }
}

Result<bool> RowsAhead::next(std::vector<std::string>& row) {
    for (;;) {
        if (at_ < taking_.count) {
            // The taker's old row goes back with the batch, whose room the
            // reader fills again.
            row.swap(taking_.rows[at_++]);
            return true;
        }
        // The final batch stays in taking_, so further calls repeat the same answer instead of
        // waiting on a thread that has ended.
        if (taking_.failure) return fail(*taking_.failure);
        if (taking_.last) return false;
        {
            std::unique_lock lock(mutex_);
            if (!taking_.rows.empty()) spare_.push_back(std::move(taking_));
            filled_.wait(lock, [&] { return !ready_.empty(); });
            taking_ = std::move(ready_.front());
            ready_.pop_front();
        }
        room_.notify_one();
        at_ = 0;
    }
}

}  // namespace tk
