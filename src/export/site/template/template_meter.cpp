/*
 * Counts the value bytes and steps of template renders and stops a render that goes over a bound.
 * A RenderMeter makes itself the thread's current meter, borrows bytes from the shared ValuePool
 * ahead of need and hands them all back when destroyed. Meters on one thread must end in the
 * reverse order of their start, since each restores the one it found.
 */
#include "export/site/template/template_meter.h"

#include <fmt/format.h>

namespace tk::tpl {

namespace {

thread_local RenderMeter* t_meter = nullptr;

std::string megabytes(uint64_t bytes) { return fmt::format("{} MB", bytes >> 20); }

}  // namespace

bool ValuePool::take(uint64_t bytes) {
    uint64_t used = used_.load(std::memory_order_relaxed);
    do {
        // Testing used against the limit first keeps limit_ - used from wrapping below zero.
        if (used > limit_ || bytes > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    uint64_t peak = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends as soon as another thread has stored a
    // higher one.
    while (used + bytes > peak && !peak_.compare_exchange_weak(peak, used + bytes, std::memory_order_relaxed)) {}
    return true;
}

RenderMeter::RenderMeter(ValuePool& pool, uint64_t steps, const std::atomic<bool>* cancel, std::string cancel_message)
    : pool_(pool), step_limit_(steps), cancel_(cancel), cancel_message_(std::move(cancel_message)), outer_(t_meter) {
    t_meter = this;
}

RenderMeter::~RenderMeter() {
    t_meter = outer_;
    pool_.give(reserved_);
}

bool RenderMeter::room(uint64_t bytes) const {
    if (bytes <= reserved_ - held_) return true;
    const uint64_t used = pool_.used();
    return used <= pool_.limit() && bytes - (reserved_ - held_) <= pool_.limit() - used;
}

// Takes from the pool in chunks, so that threads rendering side by side
// seldom meet on its counter.
void RenderMeter::reserve(uint64_t bytes) {
    const uint64_t missing = bytes - (reserved_ - held_);
    const uint64_t want = std::max(missing, kChunk);
    if (pool_.take(want)) {
        reserved_ += want;
        return;
    }
    // Near the limit a whole chunk may not fit while the exact shortfall still does.
    if (want != missing && pool_.take(missing)) {
        reserved_ += missing;
        return;
    }
    throw RenderStop{fmt::format("nilai yang dibuat template melebihi batas {}", megabytes(pool_.limit()))};
}

void RenderMeter::give_back() {
    // drop() calls this only when more than four chunks lie idle, so the subtraction cannot wrap
    // and one chunk stays for the next hold().
    const uint64_t spare = reserved_ - held_ - kChunk;
    pool_.give(spare);
    reserved_ -= spare;
}

bool RenderMeter::check() {
    if (steps_ > step_limit_) {
        over_message_ = fmt::format("pekerjaan template melebihi batas {} langkah", step_limit_);
        return false;
    }
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) {
        cancelled_ = true;
        return false;
    }
    // The limit caps the next look: at 2000 steps with a limit of 2500 it comes at 2501, not 3024.
    next_check_ = std::min(steps_ + kPoll, step_limit_ + 1);
    return true;
}

const std::string& RenderMeter::stop_message() const { return cancelled_ ? cancel_message_ : over_message_; }

void RenderMeter::work(uint64_t units) {
    if (!count(units)) throw RenderStop{stop_message(), cancelled_};
}

RenderMeter* render_meter() { return t_meter; }

MeterPause::MeterPause() : saved_(t_meter) { t_meter = nullptr; }
MeterPause::~MeterPause() { t_meter = saved_; }

void meter_text(uint64_t bytes) {
    RenderMeter* m = t_meter;
    if (!m) return;
    if (bytes > kMaxTextBuilt)
        throw RenderStop{fmt::format("teks yang dibuat template melebihi batas {}", megabytes(kMaxTextBuilt))};
    if (!m->room(bytes))
        throw RenderStop{fmt::format("nilai yang dibuat template melebihi batas {}", megabytes(m->pool().limit()))};
}

}  // namespace tk::tpl
