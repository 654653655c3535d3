#include "db/repair.h"

namespace tk {

Status db_repair_run(db::Connection&) { return {}; }

}  // namespace tk
