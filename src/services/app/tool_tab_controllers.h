#pragma once

// The controllers of a session's tool tabs, which AppState keeps while the tab exists: the SQL
// browser's and multitail's.

#include "services/db/sqlite_controller.h"
#include "services/multitail/multitail_controller.h"
