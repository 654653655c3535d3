// The copy of a large commit's write-ahead log into the database file, off
// the committing caller's path. A commit is complete once its frames are in
// the log (as durable as every other commit under the project's synchronous
// setting); SQLite's auto-checkpoint then copies the whole log into the
// file before COMMIT returns, which for a bulk fill of a hundred thousand
// rows is as long as a good part of the fill. Here the commit returns first
// and a thread of its own, on a connection of its own, copies the log with a
// passive checkpoint: readers and later writers never wait for it, and a log
// it could not copy (the file gone, another checkpoint running) is copied by
// the next auto-checkpoint or by the close of the last connection, as any
// log is.
#pragma once

#include "db/connection.h"
#include "lib/error.h"

namespace tk::db {

// Commits `tx` with the connection's auto-checkpoint held back for that one
// commit; when the log then holds at least as many frames as the
// auto-checkpoint size, its copy starts on another thread. The connection's
// auto-checkpoint is as before afterwards, the commit failed or not. A
// transaction `tx` does not own is left to its owner, as Tx::commit does.
Status tx_commit_checkpoint_later(Tx& tx, Connection& conn);

// Waits for every copy started above in this process to end. The process
// waits for them at exit as well, so a program that ends right after a bulk
// fill leaves its rows in the database file, as it did with the copy inside
// the commit.
void checkpoints_later_wait();

}  // namespace tk::db
