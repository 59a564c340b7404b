#pragma once

// The same printers as support/qt_print.h, under the name some tests include.
#include "support/qt_print.h"
