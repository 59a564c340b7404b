# Turns the icon font's name → code point list (scss/_variables.scss of the Material Icons package)
# into a sorted C++ table. Run as: cmake -DIN=<_variables.scss> -DOUT=<file.cpp> -P QoMaterialIconTable.cmake
file(STRINGS "${IN}" lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
list(LENGTH lines count)
if(count LESS 1000)
  message(FATAL_ERROR "icon table: only ${count} names found in ${IN}")
endif()
set(entries "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "\\1;\\2" pair "${line}")
  list(GET pair 0 name)
  list(GET pair 1 code)
  # The name first, padded with a byte below every name character, so that sorting the lines sorts
  # the names the way std::string_view compares them.
  list(APPEND entries "${name}!${code}")
endforeach()
list(SORT entries)
set(body "")
set(previous "")
foreach(entry IN LISTS entries)
  string(REPLACE "!" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 code)
  if(name STREQUAL previous)
    continue()
  endif()
  set(previous "${name}")
  string(APPEND body "    {\"${name}\", 0x${code}},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the Material Icons font's name list; do not edit.
#include \"widgets/kit/material_icon_table.h\"

namespace qo::kit::detail {

const MaterialIconEntry kMaterialIcons[] = {
${body}};
const std::size_t kMaterialIconCount = sizeof(kMaterialIcons) / sizeof(kMaterialIcons[0]);

}  // namespace qo::kit::detail
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
