#pragma once

// The one table of the tool screens: which screen each tool of the catalogue opens, with the start
// text and the auto-start flag a caller hands it. A tool missing here opens a placeholder page; a
// tool screen that lands is wired with one line in tool_screens.cpp.
//
//   ToolScreens::install(buildToolScreens(registry));   // once, before the window is built

#include "screens/tools/tool_catalogue.h"

#include <memory>

namespace qo {

class ServiceRegistry;

std::shared_ptr<ToolScreens> buildToolScreens(ServiceRegistry &registry);

}  // namespace qo
