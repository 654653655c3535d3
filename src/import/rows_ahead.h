// Rows made on a thread of their own, a bounded number ahead of the one who
// takes them: the import that reads a large table stores every row on its
// one thread, and parsing the next rows need not wait for those writes. The
// reader fills batches of a few hundred rows and stops when a few of them
// wait untaken, so it holds a thousand rows or so whatever the table's
// size; rows are handed out in the order they were made, and a failure of
// the reader where it met it, after the rows before it. Dropping the
// reader, at any row, stops its thread at its next row and joins it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/error.h"

namespace tk {

// `Row` is any movable row; a taken row is swapped with one the batch held,
// so a row's room is used again.
template <class Row>
class RowsAheadOf {
public:
    // Makes the next row into `row` (which may hold an earlier row's texts);
    // false after the last. It runs on the reader's thread alone until it
    // answers false or fails, or the reader is dropped.
    using Make = std::function<Result<bool>(Row& row)>;

    static constexpr size_t kBatchRows = 256;
    static constexpr size_t kBatches = 4;

    // None on a machine of one core, or when no thread can be had: the
    // caller then makes its rows itself.
    static std::unique_ptr<RowsAheadOf> start(Make make, size_t batch_rows = kBatchRows, size_t batches = kBatches) {
        if (std::thread::hardware_concurrency() <= 1) return nullptr;
        std::unique_ptr<RowsAheadOf> out(new RowsAheadOf(std::move(make), batch_rows, batches));
        try {
            out->thread_ = std::thread([r = out.get()] { r->run(); });
        } catch (const std::system_error&) {
            return nullptr;
        }
        return out;
    }

    RowsAheadOf(const RowsAheadOf&) = delete;
    RowsAheadOf& operator=(const RowsAheadOf&) = delete;
    ~RowsAheadOf() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The next row, as Make gave it; false after the last. Once the reader
    // has failed, its failure every time.
    Result<bool> next(Row& row) {
        for (;;) {
            if (at_ < taking_.count) {
                // The taker's old row goes back with the batch, whose room the
                // reader fills again.
                std::swap(row, taking_.rows[at_++]);
                return true;
            }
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

private:
    struct Batch {
        std::vector<Row> rows;         // keeps its room between uses
        size_t count = 0;              // rows made
        bool last = false;             // the reader ended after them
        std::optional<Error> failure;  // or failed after them
    };

    RowsAheadOf(Make make, size_t batch_rows, size_t batches)
        : make_(std::move(make)), batch_rows_(batch_rows), batches_(batches) {}

    void run() {
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(mutex_);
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

    Make make_;
    const size_t batch_rows_, batches_;

    std::mutex mutex_;
    std::condition_variable room_;    // a batch was taken, or the reader is to stop
    std::condition_variable filled_;  // a batch is ready
    std::deque<Batch> ready_;
    std::vector<Batch> spare_;  // taken batches, given back for their room
    std::atomic<bool> stop_ = false;

    // The taker's own.
    Batch taking_;
    size_t at_ = 0;

    std::thread thread_;
};

// A sheet's rows as its cells' texts.
using RowsAhead = RowsAheadOf<std::vector<std::string>>;

}  // namespace tk
