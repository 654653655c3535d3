// What a render holds and does, counted where it happens. A page from other
// hands may build values, copy them and drop them again many times over; the
// bound that matters is what it holds at once, so the values' storage adds
// its bytes when it is made and takes them back when it is let go (the
// lists' buffers through their allocator, texts and maps when a value
// wraps them). Work is counted the same way: a statement or an expression
// is a step, and a filter or operator that walks a long list or text adds
// steps in proportion to what it walks.
//
// The meter of the render running on a thread is found through a
// thread-local pointer, so a value or filter deep inside the engine reaches
// it without every call passing it along. Running over a bound throws
// `RenderStop`, which never leaves the engine: the render catches it where it
// starts and answers an error naming the file and line it had reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tk::tpl {

// The longest text (in bytes) an operator, method or filter builds at once.
inline constexpr size_t kMaxTextBuilt = size_t{64} << 20;

// The bytes the renders sharing it may hold at once: one export's pages on
// all its threads, so that more threads never mean more memory.
class ValuePool {
public:
    explicit ValuePool(uint64_t limit) : limit_(limit) {}
    uint64_t limit() const { return limit_; }
    // False, taking nothing, when `bytes` more do not fit.
    bool take(uint64_t bytes);
    void give(uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
    uint64_t used() const { return used_.load(std::memory_order_relaxed); }
    // The most that was ever held at once.
    uint64_t peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    uint64_t limit_;
    std::atomic<uint64_t> used_{0};
    std::atomic<uint64_t> peak_{0};
};

// A render ran over a bound; `what` says which, without file and line.
struct RenderStop {
    std::string what;
    bool cancelled = false;  // then `what` is the cancel's own message, said as it is
};

class RenderMeter {
public:
    RenderMeter(ValuePool& pool, uint64_t steps, const std::atomic<bool>* cancel, std::string cancel_message);
    ~RenderMeter();
    RenderMeter(const RenderMeter&) = delete;
    RenderMeter& operator=(const RenderMeter&) = delete;

    // Counts bytes a value now holds; throws, counting nothing, when the
    // pool has no room for them.
    void hold(uint64_t bytes) {
        if (bytes > reserved_ - held_) reserve(bytes);
        held_ += bytes;
    }
    void drop(uint64_t bytes) {
        held_ -= std::min(held_, bytes);
        if (reserved_ - held_ > kChunk * 4) give_back();
    }
    // False when `bytes` more would not fit now (nothing is counted).
    bool room(uint64_t bytes) const;

    // Counts units of work; false when the step budget is spent or the
    // render was cancelled. `work` throws instead.
    bool count(uint64_t units) {
        steps_ += units;
        return steps_ < next_check_ || check();
    }
    void work(uint64_t units);
    bool cancelled() const { return cancelled_; }
    const std::string& stop_message() const;

    uint64_t held() const { return held_; }
    uint64_t steps() const { return steps_; }
    const ValuePool& pool() const { return pool_; }

private:
    static constexpr uint64_t kChunk = uint64_t{1} << 20;
    static constexpr uint64_t kPoll = 1024;  // steps between looks at the cancel flag

    void reserve(uint64_t bytes);
    void give_back();
    bool check();

    ValuePool& pool_;
    uint64_t held_ = 0;
    uint64_t reserved_ = 0;  // taken from the pool, at least held_
    uint64_t steps_ = 0;
    uint64_t step_limit_;
    uint64_t next_check_ = 0;
    const std::atomic<bool>* cancel_;
    std::string cancel_message_;
    std::string over_message_;
    bool cancelled_ = false;
    RenderMeter* outer_;  // the meter this thread had before, put back after
};

// The meter of the render running on this thread, or null.
RenderMeter* render_meter();

// Compiling a file while a page renders (an include read through the
// loader) makes values that live as long as the environment, not the page:
// they are not the page's to count.
class MeterPause {
public:
    MeterPause();
    ~MeterPause();
    MeterPause(const MeterPause&) = delete;
    MeterPause& operator=(const MeterPause&) = delete;

private:
    RenderMeter* saved_;
};

inline void meter_work(uint64_t units) {
    if (RenderMeter* m = render_meter()) m->work(units);
}
// Stops the render when a text being built grows past the longest a text
// may be, or past what the pool has room for (printing a huge nested list,
// joining a long list with a long separator).
void meter_text(uint64_t bytes);

// An allocator that counts what it hands out on the meter of the thread's
// render. Values never outlive their render, so what a render allocates it
// also frees; outside a render it counts nothing.
template <typename T>
struct MeteredAllocator {
    using value_type = T;
    MeteredAllocator() = default;
    template <typename U>
    MeteredAllocator(const MeteredAllocator<U>&) {}
    T* allocate(size_t n) {
        if (RenderMeter* m = render_meter()) m->hold(n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (RenderMeter* m = render_meter()) m->drop(n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <typename U>
    bool operator==(const MeteredAllocator<U>&) const {
        return true;
    }
};

template <typename T>
using MeteredVector = std::vector<T, MeteredAllocator<T>>;

}  // namespace tk::tpl
