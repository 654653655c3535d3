// How a connection waits for the project's one write lock. On a job's
// thread, a holder of this process (another job's import) is waited for as
// long as its work takes: failing one job because a sibling of the same
// window is writing helps nobody. Everywhere else, and for a holder in
// another process (a second window, the command line, the MCP server), the
// wait is the connection's own time-out, and the failure then says which
// of the two held it. A thread that holds the lock on one connection and
// asks for it on another would wait for itself, so that fails at once.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace tk::db {

// Installs the wait on a connection just opened (in place of the engine's
// own busy time-out); `write_wait_forget` takes it off again just before
// the connection closes.
void write_wait_install(sqlite3* db, int timeout_ms);
void write_wait_forget(sqlite3* db);

// Marks the calling thread as holding (or no longer holding) the write lock
// of the connection's database, for the waits of other connections.
void write_holder_enter(sqlite3* db);
void write_holder_leave(sqlite3* db);

// Lets the calling thread (a job's) wait for holders of this process
// without the time-out.
void write_wait_patient_here();

// Turns waited so far by every connection of the process (for tests that
// must know a wait is under way).
uint64_t write_wait_turns();

// Whether the last wait of the calling thread gave up on a holder in this
// process; read and cleared by the failure it led to.
bool write_wait_last_was_own();

}  // namespace tk::db
