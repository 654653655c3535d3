/*
 * Keeps one cancel-flag pointer per thread: each scope saves the pointer it finds, installs its
 * own and later restores the saved one, so scopes must end in reverse order.
 */
#include "services/http_cancel.h"

namespace tk {

namespace {

thread_local const std::atomic<bool>* t_cancel = nullptr;

}  // namespace

HttpCancelScope::HttpCancelScope(std::shared_ptr<std::atomic<bool>> flag)
    : flag_(std::move(flag)), previous_(t_cancel) {
    if (flag_) t_cancel = flag_.get();
}

HttpCancelScope::~HttpCancelScope() { t_cancel = previous_; }

const std::atomic<bool>* http_cancel_flag() { return t_cancel; }

bool http_cancel_requested() { return t_cancel && t_cancel->load(std::memory_order_relaxed); }

}  // namespace tk
