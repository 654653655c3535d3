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
#include <thread>
#include <vector>

#include "lib/error.h"

namespace tk {

class RowsAhead {
public:
    // Makes the next row into `row` (which may hold an earlier row's texts);
    // false after the last. It runs on the reader's thread alone until it
    // answers false or fails, or the reader is dropped.
    using Make = std::function<Result<bool>(std::vector<std::string>& row)>;

    static constexpr size_t kBatchRows = 256;
    static constexpr size_t kBatches = 4;

    // None on a machine of one core, or when no thread can be had: the
    // caller then makes its rows itself.
    static std::unique_ptr<RowsAhead> start(Make make, size_t batch_rows = kBatchRows, size_t batches = kBatches);

    RowsAhead(const RowsAhead&) = delete;
    RowsAhead& operator=(const RowsAhead&) = delete;
    ~RowsAhead();

    // The next row, as Make gave it; false after the last. Once the reader
    // has failed, its failure every time.
    Result<bool> next(std::vector<std::string>& row);

private:
    struct Batch {
        std::vector<std::vector<std::string>> rows;  // keeps its room between uses
        size_t count = 0;                            // rows made
        bool last = false;                           // the reader ended after them
        std::optional<Error> failure;                // or failed after them
    };

    RowsAhead(Make make, size_t batch_rows, size_t batches);
    void run();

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

}  // namespace tk
